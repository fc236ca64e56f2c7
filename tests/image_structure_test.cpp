// What an image file's structure tells before it is decoded: its kind, where a TIFF's first
// image ends, and how many scans a JPEG asks its decoder for.
#include "planes/image_structure.h"

#include <gtest/gtest.h>

#include <string>

#include "planes/image_source.h"
#include "support/images.h"
#include "support/temp_folder.h"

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
      {"old-style JPEG, its stream after the directory",
       old_style_jpeg_tiff(encoded(image, ".jpg"), 40, 30), 0},
      {"grey, its pixels after the directory", grey_tiff(40, 30, 8, true), 0},
      {"followed by a second image", tiff + tiff, tiff.size()},
  };
  for (const auto& [what, bytes, end] : cases) {
    write_file(folder / "a.tif", bytes + std::string(100000, '\x55'));
    EXPECT_EQ(tiff_first_image_end(ReadableFile((folder / "a.tif").string())),
              end == 0 ? bytes.size() : end)
        << what;
  }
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
    EXPECT_LE(tiff_first_image_end(ReadableFile((folder / "a.tif").string())), bytes.size())
        << what;
  }
}

TEST(ImageStructure, JpegScansAreCountedWhereTheDecoderReadsThemAll) {
  TempFolder folder;
  const cv::Mat image = patterned_image(32, 32);
  constexpr unsigned kLimit = ImageSource::kMostJpegScans;
  const std::string progressive = progressive_jpeg(image);
  const struct {
    const char* what;
    std::string bytes;
    unsigned fewest, most;
  } cases[] = {
      {"baseline: one scan", encoded(image, ".jpg") + "after", 1, 1},
      {"progressive, as libjpeg writes it", progressive, 10, 10},
      {"progressive, cut short", progressive.substr(0, progressive.size() / 2), 1, 9},
      {"a scan repeated past the limit", progressive_jpeg(image, 150), kLimit + 1, kLimit + 1},
      {"no JPEG", "GIF89a", 0, 0},
  };
  for (const auto& [what, bytes, fewest, most] : cases) {
    write_file(folder / "a.jpg", bytes);
    const unsigned counted = jpeg_scans(ReadableFile((folder / "a.jpg").string()), kLimit);
    EXPECT_GE(counted, fewest) << what;
    EXPECT_LE(counted, most) << what;
  }
}

}  // namespace
