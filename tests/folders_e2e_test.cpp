// Folders named on the command line: each is worked in, in the order given, as a run started in
// it would be, its images shown after the folder's name; the folder the command was typed in
// gets nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Makes each of `folders` in `top`, holding one image, x.jpg.
void make_folders_with_an_image(const TempFolder& top, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    fs::create_directory(top / folder);
    save_image(top / folder / "x.jpg", patterned_image(24, 16));
  }
}

const std::vector<std::string> kSplitFolder{"B_x.jpg", "G_x.jpg", "R_x.jpg", "images.txt", "x.jpg"};

// Options may come after folders, a folder named with a separator at its end shows it once, and
// a relative folder is taken from where the run started, even after an absolute one.
TEST(Folders, EachIsSplitAsARunStartedInItAndShownByItsName) {
  TempFolder top;
  make_folders_with_an_image(top, {"a", "my b"});
  write_file(top / "my b" / "bad.jpg", "not an image");
  const std::string absolute_a = (top / "a").string();

  const ProgramRun run =
      run_planesplit(top.path(), with_arguments({absolute_a, "--jobs", "2", "my b/"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Mam tu taki obraz: " + absolute_a +
                         "/x.jpg\n"
                         "Mam tu taki obraz: my b/bad.jpg\n"
                         "Mam tu taki obraz: my b/x.jpg\n");
  EXPECT_EQ(run.err, "planesplit: my b/bad.jpg: cannot load: not a decodable image\n");
  EXPECT_EQ(names_in(top / "a"), kSplitFolder);
  EXPECT_EQ(names_in(top / "my b"), (std::vector<std::string>{"B_x.jpg", "G_x.jpg", "R_x.jpg",
                                                              "bad.jpg", "images.txt", "x.jpg"}));
  EXPECT_EQ(names_in(top.path()), (std::vector<std::string>{"a", "my b"}));
}

// A folder that cannot be listed or entered fails alone: the run goes on with the next, and
// ends with 1.
TEST(Folders, OneThatCannotBeListedOrEnteredFailsAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempFolder top;
  make_folders_with_an_image(top, {"a", "locked", "shut", "c"});
  for (const char* folder : {"a", "locked", "shut", "c"}) chmod((top / folder).c_str(), 0777);
  // Entered, but not read, by anyone but its owner; and read, but not entered.
  chmod((top / "locked").c_str(), 0711);
  chmod((top / "shut").c_str(), 0766);

  const ProgramRun run = run_planesplit(top.path(), [] {
    RunSettings settings = unprivileged();
    settings.arguments = {"a", "locked", "shut", "c"};
    return settings;
  }());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Mam tu taki obraz: a/x.jpg\nMam tu taki obraz: c/x.jpg\n");
  EXPECT_EQ(run.err,
            "planesplit: cannot list the folder: " + fs::canonical(top / "locked").string() +
                ": Permission denied\n"
                "planesplit: shut: cannot enter the folder: Permission denied\n");
  EXPECT_EQ(names_in(top / "a"), kSplitFolder);
  EXPECT_EQ(names_in(top / "c"), kSplitFolder);
}

// A path whose kind cannot be learnt is a usage error before any folder is touched, as a path
// that is no folder is: splitting the folders before it first would leave the run half done.
TEST(Folders, APathWhoseKindCannotBeLearntTouchesNoFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempFolder top;
  make_folders_with_an_image(top, {"a", "closed"});
  chmod((top / "a").c_str(), 0777);
  chmod((top / "closed").c_str(), 0700);
  std::string too_long;
  while (too_long.size() <= 4096) too_long += "./";
  too_long += "a";
  const std::pair<std::string, std::string> cases[] = {
      {too_long, "File name too long"},
      // Whether it is there at all, this user cannot tell.
      {"closed/missing.jpg", "Permission denied"},
  };
  for (const auto& [path, reason] : cases) {
    RunSettings settings = unprivileged();
    settings.arguments = {"a", path};
    const ProgramRun run = run_planesplit(top.path(), settings);
    EXPECT_EQ(run.status, 2) << reason;
    EXPECT_EQ(run.out, "") << reason;
    EXPECT_EQ(run.err, "planesplit: '" + path + "': cannot check it: " + reason +
                           " (try 'planesplit --help')\n");
    EXPECT_EQ(names_in(top / "a"), std::vector<std::string>{"x.jpg"}) << reason;
  }
}

// After "--", an argument that looks like an option is a folder's name; a line break in a
// folder's name is shown as '?', so that each announcement stays one line.
TEST(Folders, AfterTwoDashesEveryArgumentIsAFolder) {
  TempFolder top;
  make_folders_with_an_image(top, {"--jobs", "two\nlines"});

  const ProgramRun run = run_planesplit(top.path(), with_arguments({"--", "--jobs", "two\nlines"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Mam tu taki obraz: --jobs/x.jpg\nMam tu taki obraz: two?lines/x.jpg\n");
  EXPECT_EQ(names_in(top / "--jobs"), kSplitFolder);
  EXPECT_EQ(names_in(top / "two\nlines"), kSplitFolder);
}

// Standard output that cannot be written fails each folder's run as it would fail a run started
// there, in the same words.
TEST(Folders, EachTellsItsOwnFailedAnnouncement) {
  TempFolder top;
  make_folders_with_an_image(top, {"a", "b"});
  RunSettings settings = with_arguments({"a", "b"});
  settings.out_file = "/dev/full";
  const ProgramRun run = run_planesplit(top.path(), settings);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "planesplit: standard output: write error: No space left on device\n"
            "planesplit: standard output: write error: No space left on device\n");
}

// A folder of a file system in user space (bindfs), which makes no files with no name, mounted
// in a mount namespace of the test's own; unmounted when the object goes.
class FolderWithoutUnnamedFiles {
 public:
  FolderWithoutUnnamedFiles(const fs::path& source, const fs::path& mount_point)
      : mount_point_(mount_point) {
    fs::create_directory(source);
    fs::create_directory(mount_point);
    const std::string command =
        "bindfs '" + source.string() + "' '" + mount_point.string() + "' 2>/dev/null";
    mounted_ = unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               std::system(command.c_str()) == 0;
  }
  ~FolderWithoutUnnamedFiles() {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
  }
  FolderWithoutUnnamedFiles(const FolderWithoutUnnamedFiles&) = delete;
  FolderWithoutUnnamedFiles& operator=(const FolderWithoutUnnamedFiles&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  fs::path mount_point_;
  bool mounted_ = false;
};

// What a file system can do is learnt for each: a plane is written to a file with no name where
// its folder's file system makes them, whichever folder came first, and to a named temporary
// where it does not. Seen while the run holds its flush of the second folder's first plane.
TEST(Folders, EachFileSystemHasItsPlanesWrittenAsItAllows) {
  if (!kRunsCanBeHeld) GTEST_SKIP() << "a static program cannot be held in a flush";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system in user space needs root";
  TempFolder top;
  const FolderWithoutUnnamedFiles card(top / "card-files", top / "card");
  if (!card.mounted()) GTEST_SKIP() << "no file system in user space can be mounted here (bindfs)";
  fs::create_directory(top / "photos");
  const struct {
    const char* first;
    const char* second;
    fs::path second_files;  // Where the second folder's files lie.
    bool named_temporaries;
  } orders[] = {{"card", "photos", top / "photos", false},
                {"photos", "card", top / "card-files", true}};
  for (const auto& order : orders) {
    for (const char* folder : {"card", "photos"}) {
      for (const auto& entry : fs::directory_iterator(top / folder)) fs::remove(entry.path());
      save_image(top / folder / "x.jpg", patterned_image(24, 16));
    }
    RunSettings settings = with_arguments({order.first, order.second});
    // The first folder's listing and three planes, the second's listing, and its first plane.
    settings.hold_from_flush = 6;
    std::vector<std::string> seen;
    settings.meanwhile = {3, [&](int) { seen = temporaries_left(order.second_files); }};
    settings.interrupt = Interruption{SIGTERM, 3};
    const ProgramRun run = run_planesplit(top.path(), settings);
    EXPECT_EQ(run.status, 128 + SIGTERM) << order.first << ": " << run.err;
    EXPECT_EQ(seen.empty(), !order.named_temporaries) << order.first << " first";
    EXPECT_EQ(temporaries_left(order.second_files), std::vector<std::string>{}) << order.first;
  }
}

}  // namespace
