// A file opened for reading an image: only a regular file, read no further than the size it
// had when opened; and the file in memory that the image library reads instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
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
// and then cut short after the copy was made, as a scanner saving it twice might, cannot end the
// run with SIGBUS under the TIFF reader's map, which the library picks by the bytes it finds.
// Where no copy is made, a change to the file itself is seen once it has been read.
TEST(ImageSource, TheLibraryReadsACopyThatNoOneCanChange) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  for (const char* name : {"a.jpg", "a.tif"}) {
    const std::string image = encoded(patterned_image(16, 16), fs::path(name).extension());
    write_file(name, image);
    ImageSource source(name);
    source.lend_to_library();
    ASSERT_EQ(source.failure().told(), "") << name;
    write_file("other", encoded(patterned_image(16, 16), ".tif"));
    fs::resize_file("other", 10);
    fs::rename("other", name);
    EXPECT_EQ(read_file(source.library_name()), image) << name;
    EXPECT_FALSE(source.changed_while_read()) << name;
  }
}

// Where no copy can be written, under a file-size limit below its size, the library reads the
// file itself and turns it as its Orientation says; but it would mirror a TIFF in tiles tile by
// tile, and such a TIFF is refused.
TEST(ImageSource, WithNoRoomForACopyTheFileItselfIsReadUnlessTheLibraryWouldTurnItWrongly) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  const struct {
    const char* name;
    TiffLayout layout;
    const char* failure;
  } cases[] = {
      {"upright-tiles.tif", {16}, ""},
      {"strips-6.tif", {0, kUncompressedTiff, 6}, ""},
      {"tiles-8.tif", {16, kUncompressedTiff, 8}, ""},
      {"tiles-6.tif",
       {16, kUncompressedTiff, 6},
       "no copy could be written to turn its tiles as its Orientation says: File too large"},
  };
  for (const auto& tiff : cases)
    write_laid_out_tiff(tiff.name, patterned_image(64, 64), tiff.layout);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  const auto was = signal(SIGXFSZ, SIG_IGN);
  for (const auto& tiff : cases) {
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ImageSource source(tiff.name);
    source.lend_to_library();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(source.failure().told(), tiff.failure) << tiff.name;
    if (source.failure()) continue;
    EXPECT_EQ(fs::canonical(source.library_name()), fs::canonical(tiff.name));
    EXPECT_EQ(source.orientation(), 1u) << tiff.name << ": the library turns it";
  }
  signal(SIGXFSZ, was);
  EXPECT_EQ(temporaries_left("."), std::vector<std::string>{});
}

// Only an Orientation that libtiff takes, one whole number, turns the planes: libtiff ignores
// the tag with another count or type, and so does planesplit.
TEST(ImageSource, TurnsByAnOrientationOnlyWhereLibtiffTakesIt) {
  TempFolder folder;
  write_laid_out_tiff(folder / "x.tif", patterned_image(32, 32), {16, kUncompressedTiff, 6});
  const std::string tiff = read_file(folder / "x.tif");
  // The entry libtiff wrote: tag 274, SHORT, one value, 6.
  const std::string entry("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00", 10);
  const std::size_t at = tiff.find(entry);
  ASSERT_NE(at, std::string::npos);
  const struct {
    const char* label;
    std::string type_and_count;
    std::uint64_t orientation;
  } cases[] = {
      {"SHORT", std::string("\x03\x00\x01\x00\x00\x00", 6), 6},
      {"LONG", std::string("\x04\x00\x01\x00\x00\x00", 6), 6},
      {"two SHORTs", std::string("\x03\x00\x02\x00\x00\x00", 6), 1},
      {"ASCII", std::string("\x02\x00\x01\x00\x00\x00", 6), 1},
      {"UNDEFINED", std::string("\x07\x00\x01\x00\x00\x00", 6), 1},
  };
  for (const auto& c : cases) {
    std::string changed = tiff;
    changed.replace(at + 2, c.type_and_count.size(), c.type_and_count);
    write_file(folder / "x.tif", changed);
    const ImageSource source((folder / "x.tif").string());
    ASSERT_EQ(source.failure().told(), "") << c.label;
    EXPECT_EQ(source.orientation(), c.orientation) << c.label;
  }
}

// `tiff`, laid out by libtiff in one strip or tile, with its image data moved onto its
// Orientation's value (and 1,000 bytes more, so that the data stays within the file).
std::string with_data_over_orientation(std::string tiff, bool tiled) {
  const std::string orientation("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
  const std::string offsets(
      tiled ? "\x44\x01\x04\x00\x01\x00\x00\x00" : "\x11\x01\x04\x00\x01\x00\x00\x00", 8);
  const std::size_t value = tiff.find(orientation) + orientation.size();
  const std::size_t data = tiff.find(offsets) + offsets.size();
  EXPECT_NE(value, std::string::npos);
  EXPECT_NE(data, std::string::npos);
  for (int i = 0; i < 4; ++i) tiff[data + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return tiff + std::string(1000, '\0');
}

// Where a TIFF's Orientation lies inside its image data, the copy keeps it, as writing 1 there
// would change the pixels: the library turns a TIFF in strips itself, and one in tiles that it
// would mirror wrongly is refused.
TEST(ImageSource, AnOrientationInsideTheImageDataIsLeftAsItIs) {
  TempFolder folder;
  const WorkingFolder inside(folder.path());
  write_laid_out_tiff("strips.tif", patterned_image(8, 4), {0, kUncompressedTiff, 3});
  write_file("strips.tif", with_data_over_orientation(read_file("strips.tif"), false));
  write_laid_out_tiff("tiles.tif", patterned_image(16, 16), {16, kUncompressedTiff, 2});
  write_file("tiles.tif", with_data_over_orientation(read_file("tiles.tif"), true));

  ImageSource strips("strips.tif");
  strips.lend_to_library();
  ASSERT_EQ(strips.failure().told(), "");
  EXPECT_EQ(strips.orientation(), 1u);
  EXPECT_EQ(largest_difference(cv::imread(strips.library_name()), cv::imread("strips.tif")), 0);

  const ImageSource tiles("tiles.tif");
  EXPECT_EQ(tiles.failure().told(),
            "refused: its Orientation lies inside its image data, where it cannot be set aside, "
            "and the image library would mirror its tiles each in its own place");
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
