// The copy of an image file that the image library reads: taken once, private to the process,
// and only of a regular file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string content_under_library_name(const file_system::FileSnapshot& snapshot) {
  return snapshot.library_name() ? read_file(*snapshot.library_name()) : snapshot.bytes();
}

TEST(FileSnapshot, KeepsTheBytesItTookWhateverBecomesOfTheFile) {
  TempFolder folder;
  const std::string bytes(100000, 'x');
  write_file(folder / "a.tif", bytes);
  const file_system::FileSnapshot snapshot((folder / "a.tif").string());
  ASSERT_EQ(snapshot.failure(), "");
  fs::resize_file(folder / "a.tif", 10);
  fs::remove(folder / "a.tif");
  EXPECT_EQ(content_under_library_name(snapshot), bytes);
}

TEST(FileSnapshot, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  TempFolder folder;
  fs::create_directory(folder / "album.jpg");
  ASSERT_EQ(mkfifo((folder / "fifo.jpg").c_str(), 0666), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"missing.jpg", "No such file or directory"},
      {"album.jpg", "Is a directory"},
      {"fifo.jpg", "not a regular file"},
  };
  for (const auto& [name, failure] : cases) {
    const file_system::FileSnapshot snapshot((folder / name).string());
    EXPECT_EQ(snapshot.failure(), failure) << name;
    EXPECT_EQ(snapshot.missing(), std::string(name) == "missing.jpg") << name;
  }
  EXPECT_EQ(file_system::FileSnapshot("/dev/null").failure(), "not a regular file");
}

// Out of descriptors, the copy cannot be taken, and the failure says why.
TEST(FileSnapshot, ToldWhenNoDescriptorIsLeft) {
  TempFolder folder;
  write_file(folder / "a.jpg", "bytes");
  const int lowest_free = dup(0);
  close(lowest_free);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none_left = saved;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
  const file_system::FileSnapshot snapshot((folder / "a.jpg").string());
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(snapshot.failure(), "Too many open files");
}

}  // namespace
