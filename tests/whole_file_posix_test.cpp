// Replacing a file whole where POSIX links and permissions come into it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "files/whole_file.h"
#include "support/failures.h"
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

  EXPECT_EQ(told(replace_files({{"R_x.jpg", "plane"}})), std::vector<std::string>{""});
  EXPECT_FALSE(fs::is_symlink("R_x.jpg"));
  EXPECT_EQ(read_file("R_x.jpg"), "plane");
  EXPECT_EQ(read_file(elsewhere / "precious.jpg"), "precious");
}

TEST(ReplaceFile, GivesNewFilesThePermissionsOfAPlainCreation) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  const mode_t saved = umask(027);
  EXPECT_EQ(told(replace_files({{"new.jpg", "plane"}})), std::vector<std::string>{""});
  umask(saved);
  EXPECT_EQ(fs::status("new.jpg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
