// A file opened for reading an image: only a regular file, read no further than the size it
// had when opened, and shared with the image library as that same file.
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

using file_system::ReadableFile;

std::string read_all(const ReadableFile& file, std::size_t most) {
  std::string bytes(most, '\0');
  std::size_t got = 0;
  EXPECT_EQ(file.read_at(0, bytes.data(), bytes.size(), got), 0);
  bytes.resize(got);
  return bytes;
}

TEST(ReadableFile, ReadsNoFurtherThanTheSizeItHadWhenOpened) {
  TempFolder folder;
  write_file(folder / "a.tif", "0123456789");
  const ReadableFile file((folder / "a.tif").string());
  ASSERT_EQ(file.failure(), "");
  write_file(folder / "a.tif", "0123456789 and more written since");
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(read_all(file, 100), "0123456789");

  fs::resize_file(folder / "a.tif", 4);
  EXPECT_EQ(read_all(file, 100), "0123");
  char byte = 0;
  std::size_t got = 1;
  EXPECT_EQ(file.read_at(20, &byte, 1, got), 0);
  EXPECT_EQ(got, 0u);
}

// The library opens the file that was checked, whatever has taken its name since.
TEST(ReadableFile, SharedNameOpensTheFileThatWasOpened) {
  TempFolder folder;
  write_file(folder / "a.jpg", "checked");
  const ReadableFile file((folder / "a.jpg").string());
  fs::remove(folder / "a.jpg");
  ASSERT_EQ(mkfifo((folder / "a.jpg").c_str(), 0666), 0);
  ASSERT_TRUE(file.shared_name());
  EXPECT_EQ(read_file(*file.shared_name()), "checked");
}

TEST(ReadableFile, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  TempFolder folder;
  fs::create_directory(folder / "album.jpg");
  ASSERT_EQ(mkfifo((folder / "fifo.jpg").c_str(), 0666), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"missing.jpg", "No such file or directory"},
      {"album.jpg", "Is a directory"},
      {"fifo.jpg", "not a regular file"},
  };
  for (const auto& [name, failure] : cases) {
    const ReadableFile file((folder / name).string());
    EXPECT_EQ(file.failure(), failure) << name;
    EXPECT_EQ(file.missing(), std::string(name) == "missing.jpg") << name;
    EXPECT_FALSE(file.shared_name()) << name;
  }
  EXPECT_EQ(ReadableFile("/dev/null").failure(), "not a regular file");
}

// Out of descriptors, the file cannot be opened, and the failure says why.
TEST(ReadableFile, ToldWhenNoDescriptorIsLeft) {
  TempFolder folder;
  write_file(folder / "a.jpg", "bytes");
  const int lowest_free = dup(0);
  close(lowest_free);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none_left = saved;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
  const ReadableFile file((folder / "a.jpg").string());
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(file.failure(), "Too many open files");
}

}  // namespace
