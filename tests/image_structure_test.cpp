// What an image file's structure tells before it is decoded: its kind, what libtiff reads of a
// TIFF's first image and what its samples are, and how many scans a JPEG asks its decoder for.
#include "planes/image_structure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "planes/image_source.h"
#include "planes/tiff_reading.h"
#include "support/images.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using file_system::ReadableFile;

TEST(ImageStructure, KindIsToldByTheFirstBytes) {
  const std::pair<std::string, ImageKind> cases[] = {
      {"\xff\xd8\xff\xe0", ImageKind::kJpeg},
      {std::string("II*\0", 4), ImageKind::kTiff},
      {std::string("MM\0*", 4), ImageKind::kTiff},
      {std::string("II+\0", 4), ImageKind::kTiff},  // BigTIFF
      {std::string("MM\0+", 4), ImageKind::kTiff},
      {"\x89PNG", ImageKind::kOther},
      {std::string(4, '\0'), ImageKind::kOther},
      {"\xff\xd8", ImageKind::kOther},
      {"", ImageKind::kOther},
  };
  for (const auto& [start, kind] : cases) EXPECT_EQ(image_kind(start), kind) << start;
}

// `count` bytes of `value`, least significant first, as BMP and WebP headers hold numbers.
std::string little_endian(std::uint32_t value, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

// The pixels of a PNG, a BMP or a WebP named like an image, as their headers tell them: a PNG as
// the image library writes it, and the others' headers written out, as not every build of the
// library writes them. A 37 × 23 image each.
TEST(ImageStructure, OtherKindsAreWeighedByTheirHeaders) {
  const cv::Mat colour = patterned_image(37, 23);
  cv::Mat deep;
  colour.convertTo(deep, CV_16UC3, 257);
  const std::string bmp_start = "BM" + std::string(12, '\0');
  const std::string webp_start = "RIFF" + little_endian(100, 4) + "WEBP";
  const struct {
    const char* what;
    std::string bytes;
    unsigned bits;
  } cases[] = {
      {"PNG", encoded(colour, ".png"), 8},
      {"16-bit PNG", encoded(deep, ".png"), 16},
      {"BMP", bmp_start + little_endian(40, 4) + little_endian(37, 4) + little_endian(23, 4), 8},
      {"top-down BMP",
       bmp_start + little_endian(40, 4) + little_endian(37, 4) + little_endian(-23, 4), 8},
      {"BMP of the oldest header",
       bmp_start + little_endian(12, 4) + little_endian(37, 2) + little_endian(23, 2) +
           std::string(4, '\0'),
       8},
      {"lossy WebP",
       webp_start + "VP8 " + little_endian(80, 4) + std::string("\0\0\0\x9d\x01\x2a", 6) +
           little_endian(37, 2) + little_endian(23, 2),
       8},
      {"lossless WebP",
       webp_start + "VP8L" + little_endian(80, 4) + "\x2f" + little_endian(36 | 22 << 14, 4) +
           std::string(5, '\0'),
       8},
      {"extended WebP",
       webp_start + "VP8X" + little_endian(10, 4) + little_endian(0x10, 4) + little_endian(36, 3) +
           little_endian(22, 3),
       8},
  };
  for (const auto& c : cases) {
    const std::optional<PixelSize> size = other_image_size(c.bytes.substr(0, kKindBytes));
    ASSERT_TRUE(size) << c.what;
    EXPECT_EQ(size->width, 37U) << c.what;
    EXPECT_EQ(size->height, 23U) << c.what;
    EXPECT_EQ(size->bits, c.bits) << c.what;
  }
  EXPECT_FALSE(other_image_size(encoded(colour, ".jpg").substr(0, kKindBytes)));
  EXPECT_FALSE(other_image_size("BM"));
}

// The file as the image library is given it: the parts libtiff reads of it where they lie, and
// zeros elsewhere.
std::string copy_of_parts(const std::string& bytes, const std::vector<ByteRange>& parts) {
  std::string copy(bytes.size(), '\0');
  for (const ByteRange& part : parts) {
    EXPECT_LE(part.end(), bytes.size());
    copy.replace(part.at, part.length, bytes, part.at, part.length);
  }
  return copy;
}

// `bytes` with the tag of the first entry tagged `tag` in a little-endian directory changed to
// `other`, and its value to `value`.
std::string with_tag_changed(std::string bytes, std::uint16_t tag, std::uint16_t other,
                             std::uint16_t value) {
  const std::string entry{static_cast<char>(tag & 0xff), static_cast<char>(tag >> 8), '\x03', '\0'};
  const std::size_t at = bytes.find(entry);
  EXPECT_NE(at, std::string::npos);
  bytes[at] = static_cast<char>(other & 0xff);
  bytes[at + 1] = static_cast<char>(other >> 8);
  bytes[at + 8] = static_cast<char>(value & 0xff);
  bytes[at + 9] = static_cast<char>(value >> 8);
  return bytes;
}

// What libtiff reads of a TIFF's first image, however its directory is laid out, is all that
// decoding reads: the image library decodes the parts copied, zeros elsewhere, as it decodes the
// whole file. Whatever follows the image is left out, but for an old-style JPEG, whose reader
// looks for its stream on its own.
TEST(ImageStructure, TiffPartsLibtiffReadsGiveTheImageOfTheWholeFile) {
  TempFolder folder;
  const std::string tiff = encoded(patterned_image(40, 30), ".tif");
  const std::string grey = grey_tiff(40, 30, 8, true);
  // Where the parts end: the end of the image's own bytes, or of the whole file.
  enum Ends { kWithTheImage, kWithTheFile };
  const struct {
    const char* what;
    std::string bytes;
    Ends ends;
    std::size_t image_size = 0;  // Where the image ends, where something else follows it.
  } cases[] = {
      {"written by the image library", tiff, kWithTheImage},
      {"grey, its pixels after the directory", grey, kWithTheImage},
      {"followed by a second image", tiff + tiff, kWithTheImage, tiff.size()},
      {"a BigTIFF, big-endian", two_by_two_tiff({true, true, 8, 1, std::nullopt, 1}),
       kWithTheImage},
      {"big-endian", two_by_two_tiff({true, false, 16, 3, 1, 2}), kWithTheImage},
      {"a tag twice: the first wins", with_tag_changed(grey, 277, 257, 4000), kWithTheImage},
      {"no strip size", grey_tiff_with_strip_size(40, 30, 0), kWithTheImage},
      {"a strip size too small for the image", grey_tiff_with_strip_size(40, 30, 600),
       kWithTheImage},
      {"a strip size past the file's end", grey_tiff_with_strip_size(40, 30, 1u << 30),
       kWithTheImage},
      {"a second strip the image has no room for", grey_tiff_listing_two_strips(40, 30, 1200),
       kWithTheImage},
      {"strips sharing their bytes", grey_tiff_of_shared_strips(40, 30), kWithTheImage},
      {"old-style JPEG", old_style_jpeg_tiff(encoded(patterned_image(40, 30), ".jpg"), 40, 30),
       kWithTheFile},
  };
  const std::string tail(100000, '\x55');
  for (const auto& [what, bytes, ends, image_size] : cases) {
    const std::string file = bytes + tail;
    write_file(folder / "a.tif", file);
    const TiffFirstImage image = tiff_first_image(ReadableFile((folder / "a.tif").string()));
    ASSERT_TRUE(image.read) << what;
    ASSERT_FALSE(image.parts.empty()) << what;
    const std::size_t image_end = image_size != 0 ? image_size : bytes.size();
    EXPECT_EQ(image.parts.back().end(), ends == kWithTheFile ? file.size() : image_end) << what;
    write_file(folder / "copy.tif", copy_of_parts(file, image.parts));
    const cv::Mat whole = read_stored(folder / "a.tif"), copied = read_stored(folder / "copy.tif");
    ASSERT_FALSE(whole.empty()) << what;
    ASSERT_EQ(copied.size(), whole.size()) << what;
    EXPECT_EQ(largest_difference(copied, whole), 0) << what;
  }
}

// A directory that libtiff cannot read is no image of its; what libtiff read in trying goes no
// further than the file, and the image library then says what is wrong.
TEST(ImageStructure, DamagedTiffEndsWithinTheFile) {
  TempFolder folder;
  const std::string tiff = encoded(patterned_image(40, 30), ".tif");
  const std::pair<const char*, std::string> cases[] = {
      {"directory past the end", std::string("II*\0\xf0\xff\xff\xff", 8)},
      {"cut in its directory", tiff.substr(0, tiff.size() - 20)},
      {"header only", std::string("MM\0*", 4)},
      {"no TIFF", encoded(patterned_image(2, 2), ".jpg")},
  };
  for (const auto& [what, bytes] : cases) {
    write_file(folder / "a.tif", bytes);
    const TiffFirstImage image = tiff_first_image(ReadableFile((folder / "a.tif").string()));
    EXPECT_FALSE(image.read) << what;
    for (const ByteRange& part : image.parts) EXPECT_LE(part.end(), bytes.size()) << what;
  }
}

// Read in either byte order, from a classic TIFF or a BigTIFF, each per-sample value in its
// entry or after the directory; a tag left out is taken as libtiff takes it.
TEST(ImageStructure, TiffSamplesAreThoseLibtiffReads) {
  TempFolder folder;
  const struct {
    const char* what;
    TiffSampleTags tags;
    TiffSamples samples;
  } cases[] = {
      {"12-bit grey", {false, false, 12, 1, std::nullopt, 1}, {12, kUnsignedSamples, 1}},
      {"signed RGB, big-endian", {true, false, 16, 3, 2, 2}, {16, kSignedSamples, 2}},
      {"floating-point RGBA, a BigTIFF",
       {false, true, 32, 4, 3, 2},
       {32, kFloatingPointSamples, 2}},
      {"64-bit floating-point RGB, big-endian BigTIFF",
       {true, true, 64, 3, 3, 2},
       {64, kFloatingPointSamples, 2}},
      // libtiff takes a palette without its colour map as grey, black at zero.
      {"palette without colours", {true, false, 8, 1, 1, 3}, {8, kUnsignedSamples, 1}},
      {"no BitsPerSample or Photometric", {false, false, 0, 1, std::nullopt, std::nullopt}, {}},
  };
  for (const auto& [what, tags, samples] : cases) {
    write_file(folder / "a.tif", two_by_two_tiff(tags));
    const TiffFirstImage image = tiff_first_image(ReadableFile((folder / "a.tif").string()));
    ASSERT_TRUE(image.read) << what;
    EXPECT_EQ(image.samples.bits, samples.bits) << what;
    EXPECT_EQ(image.samples.format, samples.format) << what;
    EXPECT_EQ(image.samples.photometric, samples.photometric) << what;
  }
}

TEST(ImageStructure, JpegScansAreCountedWhereTheDecoderReadsThemAll) {
  TempFolder folder;
  const cv::Mat image = patterned_image(32, 32);
  constexpr unsigned kLimit = ImageSource::kMostJpegScans;
  const std::string baseline = encoded(image, ".jpg");
  const std::string progressive = progressive_jpeg(image);
  const struct {
    const char* what;
    std::string bytes;
    unsigned fewest, most;
    std::size_t end;
  } cases[] = {
      {"baseline: one scan", baseline + "after", 1, 1, baseline.size()},
      {"progressive, as libjpeg writes it", progressive + "after", 10, 10, progressive.size()},
      {"progressive, cut short", progressive.substr(0, progressive.size() / 2), 1, 9,
       progressive.size() / 2},
      {"a scan repeated past the limit", progressive_jpeg(image, 150), kLimit + 1, kLimit + 1, 0},
      {"no JPEG", "GIF89a", 0, 0, 6},
  };
  for (const auto& [what, bytes, fewest, most, end] : cases) {
    write_file(folder / "a.jpg", bytes);
    const JpegLayout layout = jpeg_layout(ReadableFile((folder / "a.jpg").string()), kLimit);
    EXPECT_GE(layout.scans, fewest) << what;
    EXPECT_LE(layout.scans, most) << what;
    if (end != 0) {
      EXPECT_EQ(layout.end, end) << what;
    }
  }
}

}  // namespace
