// Replacing plane files whole, byte for byte, and keeping every read and write inside the
// working folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/whole_file.h"
#include "platform/file_system.h"
#include "support/failures.h"
#include "support/split.h"
#include "support/temp_folder.h"
#include "support/working_folder.h"

namespace fs = std::filesystem;

namespace {

// An interruption removes the temporaries being written, which are still open then.
TEST(FileSystem, RemovesAFileThatIsStillOpenForWriting) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  const int fd = file_system::create_new("open.tmp");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(file_system::write_all(fd, "some bytes"));
  file_system::remove("open.tmp");
  (void)file_system::close_file(fd);
  EXPECT_FALSE(fs::exists("open.tmp"));
}

TEST(ReplaceFiles, WritesEveryByteAsItIsAndReportsEachFileOnItsOwn) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  write_file("G_x.jpg", "earlier");
  fs::create_directory("B_x.jpg");

  const auto failures =
      replace_files({{"R_x.jpg", every_byte}, {"G_x.jpg", every_byte}, {"B_x.jpg", "b"}});
  EXPECT_EQ(told(failures), (std::vector<std::string>{"", "", "B_x.jpg: Is a directory"}));
  EXPECT_EQ(read_file("R_x.jpg"), every_byte);
  EXPECT_EQ(read_file("G_x.jpg"), every_byte);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3)
      << "no temporary is left";
}

// The file another program fills by name, as the command interpreter fills the listing's.
TEST(ScratchFile, IsAHiddenEmptyFileOfItsOwnUntilItGoes) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  std::string name;
  {
    const ScratchFile first, second;
    ASSERT_FALSE(first.failure()) << first.failure().told();
    name = first.name();
    EXPECT_EQ(name.front(), '.');
    EXPECT_NE(name, second.name());
    EXPECT_EQ(read_file(name), "");
  }
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(temporaries_left("."), std::vector<std::string>{});
}

TEST(SplitImagePlanes, RefusesANameThatReachesOutOfTheWorkingFolder) {
  TempFolder folder;
  fs::create_directory(folder / "sub");
  write_file(folder / "sub" / "x.jpg", "x");
  const WorkingFolder inside(folder.path());

  const SplitOutcome outcome = split_and_wait("sub/x.jpg");
  EXPECT_EQ(told(outcome.problems),
            std::vector<std::string>{"sub/x.jpg: refused: the name holds a path separator"});
  EXPECT_FALSE(fs::exists("R_sub"));
  EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 1);
}

}  // namespace
