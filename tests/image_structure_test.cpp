// What an image file's structure tells before it is decoded: its kind, where a TIFF's first
// image ends and what its samples are, and how many scans a JPEG asks its decoder for.
#include "planes/image_structure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "planes/image_source.h"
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

// The end of the last part of a TIFF that reading its first image reads.
std::uint64_t first_image_end(const fs::path& file) {
  const std::vector<ByteRange> parts = tiff_first_image(ReadableFile(file.string())).parts;
  return parts.empty() ? 0 : parts.back().end();
}

// Whatever follows a TIFF's image is left out; all that reading the image needs is in.
TEST(ImageStructure, TiffEndsWithItsFirstImage) {
  TempFolder folder;
  const cv::Mat image = patterned_image(40, 30);
  const std::string tiff = encoded(image, ".tif");
  const struct {
    const char* what;
    std::string bytes;
    std::size_t end;
  } cases[] = {
      {"written by the image library", tiff, tiff.size()},
      {"grey, its pixels after the directory", grey_tiff(40, 30, 8, true), 0},
      {"followed by a second image", tiff + tiff, tiff.size()},
      {"a BigTIFF, big-endian", two_by_two_tiff({true, true, 8, 1, std::nullopt, 1}), 0},
  };
  for (const auto& [what, bytes, end] : cases) {
    write_file(folder / "a.tif", bytes + std::string(100000, '\x55'));
    EXPECT_EQ(first_image_end(folder / "a.tif"), end == 0 ? bytes.size() : end) << what;
  }
}

// Where libtiff works out the strips' sizes itself, from the image's size or the file's, or an
// old-style JPEG TIFF's reader looks for its stream, the whole file is read: what they then read
// may lie anywhere in it, and all of it may be image data.
TEST(ImageStructure, TiffWhoseDataLibtiffLooksForItselfIsReadWhole) {
  TempFolder folder;
  const std::string good = grey_tiff(40, 30, 8, true);
  const std::string tail(100000, '\x55');
  const std::pair<const char*, std::string> cases[] = {
      {"no size", grey_tiff_with_strip_size(40, 30, 0)},
      {"too small for the image", grey_tiff_with_strip_size(40, 30, 600)},
      {"past the file's end", grey_tiff_with_strip_size(40, 30, 1u << 30)},
      {"old-style JPEG", old_style_jpeg_tiff(encoded(patterned_image(40, 30), ".jpg"), 40, 30)},
  };
  for (const auto& [what, bytes] : cases) {
    write_file(folder / "a.tif", bytes + tail);
    EXPECT_EQ(first_image_end(folder / "a.tif"), bytes.size() + tail.size()) << what;
    // The image's data is then weighed as the whole file.
    const TiffFirstImage image = tiff_first_image(ReadableFile((folder / "a.tif").string()));
    EXPECT_EQ(image.claim.data_bytes, bytes.size() + tail.size()) << what;
  }
  write_file(folder / "a.tif", grey_tiff_with_strip_size(40, 30, 1200) + tail);
  EXPECT_EQ(first_image_end(folder / "a.tif"), good.size()) << "the right size";
}

// A directory that points past the file, or is cut short, goes no further than the file; the
// image library then says what is wrong.
TEST(ImageStructure, DamagedTiffEndsWithinTheFile) {
  TempFolder folder;
  const std::string tiff = encoded(patterned_image(40, 30), ".tif");
  const std::pair<const char*, std::string> cases[] = {
      {"directory past the end", std::string("II*\0\xf0\xff\xff\xff", 8)},
      {"cut in its directory", tiff.substr(0, tiff.size() - 20)},
      {"header only", std::string("MM\0*", 4)},
  };
  for (const auto& [what, bytes] : cases) {
    write_file(folder / "a.tif", bytes);
    EXPECT_LE(first_image_end(folder / "a.tif"), bytes.size()) << what;
  }
}

// Read in either byte order, from a classic TIFF or a BigTIFF, each per-sample value in its
// entry or after the directory; a tag left out is taken as libtiff takes it.
TEST(ImageStructure, TiffSamplesAreToldByTheFirstDirectory) {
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
      {"palette", {true, false, 8, 1, 1, 3}, {8, kUnsignedSamples, 3}},
      {"no BitsPerSample or Photometric", {false, false, 0, 1, std::nullopt, std::nullopt}, {}},
  };
  for (const auto& [what, tags, samples] : cases) {
    write_file(folder / "a.tif", two_by_two_tiff(tags));
    const std::optional<TiffSamples> read = tiff_samples(ReadableFile((folder / "a.tif").string()));
    ASSERT_TRUE(read) << what;
    EXPECT_EQ(read->bits, samples.bits) << what;
    EXPECT_EQ(read->format, samples.format) << what;
    EXPECT_EQ(read->photometric, samples.photometric) << what;
  }
  const std::string tiff = two_by_two_tiff({});
  for (const std::string& bytes : {encoded(patterned_image(2, 2), ".jpg"),
                                   std::string("II*\0\xf0\xff\xff\xff", 8), tiff.substr(0, 20)}) {
    write_file(folder / "a.tif", bytes);
    EXPECT_FALSE(tiff_samples(ReadableFile((folder / "a.tif").string()))) << bytes.size();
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
