// Replacing a plane file whole, and keeping every read and write inside the working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "planes/plane_splitter.h"
#include "platform/whole_file.h"
#include "support/temp_folder.h"
#include "support/working_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(ReplaceFile, ReplacesALinkWithoutTouchingWhatItPointsTo) {
  TempFolder folder;
  TempFolder elsewhere;
  write_file(elsewhere / "precious.jpg", "precious");
  fs::create_symlink(elsewhere / "precious.jpg", folder / "R_x.jpg");
  const WorkingFolder inside(folder.path());

  EXPECT_EQ(replace_file("R_x.jpg", "plane"), std::nullopt);
  EXPECT_FALSE(fs::is_symlink("R_x.jpg"));
  EXPECT_EQ(read_file("R_x.jpg"), "plane");
  EXPECT_EQ(read_file(elsewhere / "precious.jpg"), "precious");
}

TEST(ReplaceFile, GivesNewFilesThePermissionsOfAPlainCreation) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  const mode_t saved = umask(027);
  EXPECT_EQ(replace_file("new.jpg", "plane"), std::nullopt);
  umask(saved);
  EXPECT_EQ(fs::status("new.jpg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SplitImagePlanes, RefusesANameThatReachesOutOfTheWorkingFolder) {
  TempFolder folder;
  fs::create_directory(folder / "sub");
  write_file(folder / "sub" / "x.jpg", "x");
  const WorkingFolder inside(folder.path());

  const SplitOutcome outcome = split_image_planes("sub/x.jpg");
  EXPECT_EQ(outcome.problems,
            std::vector<std::string>{"sub/x.jpg: refused: the name holds a path separator"});
  EXPECT_FALSE(fs::exists("R_sub"));
  EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 1);
}

}  // namespace
