// The in-process stand-in for Windows' `dir >FILE`: its layout, order and the entries it leaves
// out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "listing/folder_listing.h"
#include "support/temp_folder.h"
#include "support/working_folder.h"

namespace fs = std::filesystem;

namespace {

// Names stand after the date, time and size columns, at the same place on every entry line.
constexpr std::size_t kNameColumn = 39;

// Whether `line` has the shape of `shape`, where 'N' stands for any digit and '_' for 'A' or 'P'.
bool has_shape(const std::string& line, const std::string& shape) {
  if (line.size() != shape.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool fits = shape[i] == 'N'   ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                      : shape[i] == '_' ? line[i] == 'A' || line[i] == 'P'
                                        : line[i] == shape[i];
    if (!fits) return false;
  }
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class InProcessListing : public testing::Test {
 protected:
  std::vector<std::string> list() {
    const WorkingFolder inside(folder_.path());
    const FolderListing listed = list_working_folder("images.txt");
    EXPECT_FALSE(listed.failure) << listed.failure.told();
    EXPECT_EQ(listed.text, read_file(folder_ / "images.txt"));
    return lines_of(listed.text);
  }

  static std::vector<std::string> names(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
      result.push_back(lines[i].substr(kNameColumn));
    return result;
  }

  TempFolder folder_;
};

TEST_F(InProcessListing, ListsDotsFirstThenNamesWithoutRegardToCaseAndTheEarlierListing) {
  for (const char* name : {"b.jpg", "a.jpg", "A.jpg", "C.txt"}) write_file(folder_ / name, "x");
  fs::create_directory(folder_ / "album.jpg");
  EXPECT_EQ(names(list()),
            (std::vector<std::string>{".", "..", "A.jpg", "a.jpg", "album.jpg", "b.jpg", "C.txt"}));
  const auto first_size = fs::file_size(folder_ / "images.txt");
  const std::vector<std::string> again = list();
  ASSERT_EQ(names(again).back(), "images.txt");
  EXPECT_NE(again[again.size() - 3].find(" " + std::to_string(first_size) + " images.txt"),
            std::string::npos)
      << "listed as the earlier run left it";
  EXPECT_EQ(temporaries_left(folder_.path()), std::vector<std::string>{}) << "no temporary left";
}

TEST_F(InProcessListing, WritesDirsColumnsAndSummary) {
  write_file(folder_ / "photo.jpg", "");
  fs::resize_file(folder_ / "photo.jpg", 1234567);
  std::tm evening{};
  evening.tm_year = 2026 - 1900;
  evening.tm_mon = 11;
  evening.tm_mday = 14;
  evening.tm_hour = 22;
  evening.tm_isdst = -1;
  const timespec when[2] = {{std::mktime(&evening), 0}, {std::mktime(&evening), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / "photo.jpg").c_str(), when, 0), 0);

  const std::vector<std::string> lines = list();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(has_shape(lines[0], "NN/NN/NNNN  NN:NN _M    <DIR>          .")) << lines[0];
  EXPECT_EQ(lines[2], "12/14/2026  10:00 PM         1,234,567 photo.jpg");
  EXPECT_EQ(lines[3], "               1 File(s)      1,234,567 bytes");
  EXPECT_EQ(lines[4].rfind("               2 Dir(s) ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[4].substr(lines[4].size() - 11), " bytes free") << lines[4];
}

TEST_F(InProcessListing, LeavesOutHiddenNamesBrokenLinesAndDanglingLinks) {
  write_file(folder_ / "target.tif", "12345");
  write_file(folder_ / ".hidden.jpg", "x");
  write_file(folder_ / "two\nlines.jpg", "x");
  write_file(folder_ / "cr\r.jpg", "x");
  fs::create_symlink("target.tif", folder_ / "link.tif");
  fs::create_symlink("nowhere.jpg", folder_ / "dangling.jpg");
  fs::create_directory_symlink(".", folder_ / "loop.jpg");
  // A link whose target cannot be looked into is listed by its own details, never lost.
  fs::create_symlink("self.jpg", folder_ / "self.jpg");

  const std::vector<std::string> lines = list();
  EXPECT_EQ(names(lines), (std::vector<std::string>{".", "..", "link.tif", "loop.jpg", "self.jpg",
                                                    "target.tif"}));
  EXPECT_NE(lines[2].find("5 link.tif"), std::string::npos) << "a link shows its target's size";
  EXPECT_NE(lines[3].find("<DIR>"), std::string::npos) << "a link to a folder is a folder";
  EXPECT_NE(lines[4].find(" 8 self.jpg"), std::string::npos) << "the link's own size";
}

TEST_F(InProcessListing, NeverWritesThroughTheListingFileIntoAnotherFile) {
  TempFolder elsewhere;
  write_file(elsewhere / "linked.txt", "precious");
  write_file(elsewhere / "hard.txt", "precious");
  fs::create_symlink(elsewhere / "linked.txt", folder_ / "images.txt");
  (void)list();
  EXPECT_FALSE(fs::is_symlink(folder_ / "images.txt"));

  fs::remove(folder_ / "images.txt");
  fs::create_hard_link(elsewhere / "hard.txt", folder_ / "images.txt");
  (void)list();
  ASSERT_EQ(mkfifo((folder_ / "fifo.txt").c_str(), 0666), 0);
  const WorkingFolder inside(folder_.path());
  EXPECT_FALSE(list_working_folder("fifo.txt").failure)
      << "a FIFO of that name is replaced, not waited on";
  EXPECT_TRUE(fs::is_regular_file(folder_ / "fifo.txt"));

  EXPECT_EQ(read_file(elsewhere / "linked.txt"), "precious");
  EXPECT_EQ(read_file(elsewhere / "hard.txt"), "precious");
}

// The listing file cannot be written; whatever had its name is left as it was.
TEST(InProcessListingFailure, ReportsAListingFileThatCannotBeWrittenAndKeepsWhatHadItsName) {
  TempFolder folder;
  fs::create_directory(folder / "images.txt");
  const WorkingFolder inside(folder.path());
  for (const char* file : {"missing/images.txt", "images.txt"}) {
    const std::string told = list_working_folder(file).failure.told();
    EXPECT_EQ(told.rfind(std::string(file) + ": ", 0), 0u) << told;
  }
  EXPECT_TRUE(fs::is_directory(folder / "images.txt"));
  EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{});
}

}  // namespace
