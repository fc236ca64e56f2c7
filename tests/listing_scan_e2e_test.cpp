// The built program run in a temporary folder: what it lists, what it announces, and how it
// ends when the folder cannot be listed or the command line is wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(ListingScan, AnnouncesWhatTheMatcherCutsFromEachListingLine) {
  TempFolder folder;
  const std::string long_name = std::string(236, 'n') + ".jpg";  // A 240-byte name.
  for (const std::string name :
       {"my photo.jpg", "both.jpg.JPG", "scan.tiff", "notes.txt", "z\xc3\xb3\xc5\x82w.TIF",
        "Photo.Jpg", long_name.c_str(), "zz_after.tif"}) {
    write_file(folder / name, "not an image");
  }
  fs::create_directory(folder / "album.jpg");

  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.out,
            "Mam tu taki obraz: album.jpg\n"
            "Mam tu taki obraz: both.jpg\n"
            "Mam tu taki obraz: both.jpg.JPG\n"
            "Mam tu taki obraz: photo.jpg\n"
            "Mam tu taki obraz: " +
                long_name +
                "\n"
                "Mam tu taki obraz: scan.tif\n"
                "Mam tu taki obraz: zz_after.tif\n"
                "Mam tu taki obraz: z\xc3\xb3\xc5\x82w.TIF\n");
}

TEST(ListingScan, EmptyFolderAnnouncesNothingAndLeavesTheListing) {
  TempFolder folder;
  const ProgramRun run = run_planesplit(folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(read_file(folder / "images.txt").find(" 0 File(s) "), std::string::npos);
}

// A listing that cannot be made whole fails the run before any image, and leaves the earlier
// listing as it was: never read as this run's, never cut short.
TEST(ListingScan, ListingThatCannotBeMadeLeavesTheEarlierOneAndFailsTheRun) {
  struct Case {
    const char* label;
    mode_t folder_mode;
    std::optional<long> file_size_limit;
    std::string reason;  // After "cannot list the folder: "; FOLDER stands for its full path.
  };
  const Case cases[] = {
      {"read-only folder", 0555, std::nullopt, "images.txt: Permission denied"},
      {"unreadable folder", 0333, std::nullopt, "FOLDER: Permission denied"},
      {"listing past the file-size limit", 0777, 4096, "images.txt: File too large"},
  };
  const std::string earlier = "12/14/2026  10:00 PM    1 stale.jpg\n";
  for (const Case& c : cases) {
    TempFolder folder;
    // More entries than 4,096 bytes of listing hold.
    for (int i = 0; i < 80; ++i) write_file(folder / ("note" + std::to_string(i) + ".txt"), "");
    write_file(folder / "images.txt", earlier);
    // Writable by anyone: a listing written in place could be written even so.
    chmod((folder / "images.txt").c_str(), 0666);
    chmod(folder.path().c_str(), c.folder_mode);
    RunSettings settings = unprivileged();
    settings.file_size_limit = c.file_size_limit;
    std::string reason = c.reason;
    if (reason.rfind("FOLDER", 0) == 0) reason.replace(0, 6, fs::canonical(folder.path()).string());

    const ProgramRun run = run_planesplit(folder.path(), settings);
    EXPECT_EQ(run.status, 1) << c.label;
    EXPECT_EQ(run.out, "") << c.label;
    EXPECT_EQ(run.err, "planesplit: cannot list the folder: " + reason + "\n") << c.label;
    chmod(folder.path().c_str(), 0777);
    EXPECT_EQ(read_file(folder / "images.txt"), earlier) << c.label;
    EXPECT_EQ(temporaries_left(folder.path()), std::vector<std::string>{}) << c.label;
  }
}

// A second run in the same folder rewrites images.txt while the first is still going: the first
// run goes on with the listing it made, and both leave whole plane files.
TEST(ListingScan, EachOfTwoRunsInOneFolderSplitsTheListingItMade) {
  TempFolder folder;
  const std::string photo = encoded(patterned_image(32, 32), ".jpg");
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "p" + std::to_string(1000 + i) + ".jpg";
    write_file(folder / name, photo);
    expected += "Mam tu taki obraz: " + name + "\n";
  }
  ProgramRun second;
  RunSettings first_run;
  first_run.meanwhile.after_lines = 1;
  first_run.meanwhile.act = [&](int) { second = run_planesplit(folder.path()); };

  const ProgramRun first = run_planesplit(folder.path(), first_run);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, expected);
  EXPECT_EQ(second.status, 0) << second.err;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.path().extension() == ".jpg") {
      EXPECT_TRUE(is_whole_jpeg(entry.path())) << entry;
    }
  }
}

struct UsageCase {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  const char* out_begins;
  const char* err;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class CommandLineUse : public testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUse, AnswersWithoutTouchingTheFolder) {
  const UsageCase& c = GetParam();
  TempFolder folder;
  write_file(folder / "photo.jpg", "x");
  const ProgramRun run = run_planesplit(folder.path(), with_arguments(c.arguments));
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out.rfind(c.out_begins, 0), 0u) << run.out;
  EXPECT_EQ(run.err, c.err);
  EXPECT_FALSE(fs::exists(folder / "images.txt"));
}

const UsageCase kUsageCases[] = {
    {"help", {"--help"}, 0, "Usage: planesplit", ""},
    {"short_help", {"-h"}, 0, "Usage: planesplit", ""},
    {"version", {"--version"}, 0, "planesplit " PLANESPLIT_VERSION "\n", ""},
    {"image_name",
     {"photo.jpg"},
     2,
     "",
     "planesplit: 'photo.jpg' is not a folder (try 'planesplit --help')\n"},
    // Every argument is checked before any folder is worked in.
    {"folder_then_missing_path",
     {".", "--", "missing"},
     2,
     "",
     "planesplit: 'missing': No such file or directory (try 'planesplit --help')\n"},
    {"unknown_option",
     {"--fast"},
     2,
     "",
     "planesplit: unexpected argument '--fast' (try 'planesplit --help')\n"},
    // An argument is shown as a name is, safely: a folder named "-\e[2J" given by a glob would
    // clear the terminal, and a line break would make two lines of one message.
    {"unknown_option_with_controls",
     {"-\x1b[2J\nx"},
     2,
     "",
     "planesplit: unexpected argument '-?[2J?x' (try 'planesplit --help')\n"},
    {"jobs_with_controls",
     {"-j", "\xc2\x85\x9b"},
     2,
     "",
     "planesplit: --jobs takes a whole number from 0 to 256, not '?\?' (try 'planesplit "
     "--help')\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineUse, testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
