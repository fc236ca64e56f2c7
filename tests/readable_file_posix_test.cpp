// A file opened for reading an image: only a regular file, read no further than the size it
// had when opened; and the file in memory that the image library reads instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "planes/image_source.h"
#include "platform/file_system.h"
#include "support/compressed_tiffs.h"
#include "support/images.h"
#include "support/temp_folder.h"
#include "support/working_folder.h"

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
  ASSERT_EQ(file.failure().told(), "");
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

// A file in memory holds what was written and zeros elsewhere; the name opens it, and no file
// of the folder can change it.
TEST(MemoryFile, HoldsWhatWasWrittenUnderItsOwnName) {
  file_system::MemoryFile file(8);
  ASSERT_FALSE(file.failure()) << file.failure().told();
  ASSERT_EQ(file.write_at(2, "abc", 3), 0);
  EXPECT_EQ(read_file(file.name()), std::string("\0\0abc\0\0\0", 8));
}

// The image library reads a copy that no other program can change: a file rewritten as a TIFF
// and then cut short after the copy was made, as a scanner saving it twice might, cannot end
// the run with SIGBUS under the TIFF reader's map.
TEST(ImageSource, TheLibraryReadsACopyThatNoOneCanChange) {
  TempFolder folder;
  const std::string jpeg = encoded(patterned_image(16, 16), ".jpg");
  write_file(folder / "a.jpg", jpeg);
  const ImageSource source((folder / "a.jpg").string());
  ASSERT_EQ(source.failure().told(), "");
  write_file(folder / "a.jpg", encoded(patterned_image(16, 16), ".tif"));
  fs::resize_file(folder / "a.jpg", 10);
  EXPECT_EQ(read_file(source.library_name()), jpeg);
}

// Where no copy can be written, under a file-size limit below its size, the library reads the
// file itself; but a TIFF to be turned by its Orientation, which only a copy can lose, is refused.
TEST(ImageSource, WithNoRoomForACopyTheFileItselfIsReadUnlessItIsToBeTurned) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  const cv::Mat image = patterned_image(64, 64);
  write_laid_out_tiff("upright.tif", image, {16});
  write_laid_out_tiff("turned.tif", image, {16, kUncompressedTiff, 6});
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  const auto was = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ImageSource upright("upright.tif"), turned("turned.tif");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, was);
  EXPECT_EQ(upright.failure().told(), "");
  EXPECT_EQ(upright.library_name(), "upright.tif");
  EXPECT_EQ(turned.failure().told(),
            "no copy could be written to turn it as its Orientation says: File too large");
  EXPECT_EQ(temporaries_left("."), std::vector<std::string>{});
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
    EXPECT_EQ(file.failure().told(), failure) << name;
    EXPECT_EQ(file.missing(), std::string(name) == "missing.jpg") << name;
  }
  EXPECT_EQ(ReadableFile("/dev/null").failure().told(), "not a regular file");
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
  EXPECT_EQ(file.failure().told(), "Too many open files");
}

}  // namespace
