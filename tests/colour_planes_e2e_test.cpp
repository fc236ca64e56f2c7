// The built program splitting real images made here with OpenCV: plane contents, names,
// formats and sizes, and how it ends when an image cannot be loaded or a plane not written.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/compressed_tiffs.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct PlaneFile {
  const char* prefix;
  int channel;  // Of a blue-green-red image.
};
constexpr PlaneFile kPlaneFiles[] = {{"R_", 2}, {"G_", 1}, {"B_", 0}};

cv::Mat channel_of(const cv::Mat& image, int channel) {
  cv::Mat plane;
  cv::extractChannel(image, plane, channel);
  return plane;
}

class ColourPlanes : public testing::Test {
 protected:
  // Checks that every plane file of `name` is a single-channel image of `expected`'s size
  // holding its channel within `tolerance`.
  void expect_planes(const std::string& name, const cv::Mat& expected, double tolerance) {
    for (const PlaneFile& plane : kPlaneFiles) {
      const cv::Mat written = read_stored(folder_ / (plane.prefix + name));
      ASSERT_FALSE(written.empty()) << plane.prefix << name;
      EXPECT_EQ(written.type(), CV_8UC1) << plane.prefix << name;
      ASSERT_EQ(written.size(), expected.size()) << plane.prefix << name;
      EXPECT_LE(largest_difference(written, channel_of(expected, plane.channel)), tolerance)
          << plane.prefix << name;
    }
  }

  TempFolder folder_;
};

TEST_F(ColourPlanes, LosslessTiffPlanesEqualTheirChannelsExactly) {
  // Catches swapped channels: each channel holds a different pattern.
  const cv::Mat image = patterned_image(64, 48);
  save_image(folder_ / "pattern.tif", image);
  save_image(folder_ / "UPPER.TIF", image);
  // An earlier plane file is replaced; being listed, it is then split in its turn.
  save_image(folder_ / "R_pattern.tif", cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)));

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "Mam tu taki obraz: pattern.tif\n"
            "Mam tu taki obraz: R_pattern.tif\n"
            "Mam tu taki obraz: UPPER.TIF\n");
  expect_planes("pattern.tif", image, 0);
  expect_planes("UPPER.TIF", image, 0);
  EXPECT_EQ(read_file(folder_ / "G_UPPER.TIF").substr(0, 4), std::string("II*\0", 4))
      << "a .TIF name is written as TIFF";
}

TEST_F(ColourPlanes, JpegPlanesMatchTheDecodedSourceWithinReencodingError) {
  save_image(folder_ / "photo.jpg", patterned_image(96, 64));
  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  expect_planes("photo.jpg", cv::imread((folder_ / "photo.jpg").string()), 4);
  EXPECT_EQ(read_file(folder_ / "B_photo.jpg").substr(0, 2), "\xff\xd8");
}

TEST_F(ColourPlanes, OtherSourcesArriveAsEightBitColour) {
  const cv::Mat grey = channel_of(patterned_image(32, 24), 1);
  save_image(folder_ / "grey.tif", grey);
  cv::Mat deep;
  patterned_image(32, 24).convertTo(deep, CV_16UC3, 257);
  save_image(folder_ / "deep.tif", deep);
  std::vector<cv::Mat> with_alpha;
  cv::split(patterned_image(32, 24), with_alpha);
  with_alpha.push_back(cv::Mat(24, 32, CV_8UC1, cv::Scalar(255)));
  cv::Mat opaque_alpha;
  cv::merge(with_alpha, opaque_alpha);
  save_image(folder_ / "opaque.tif", opaque_alpha);

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  cv::Mat grey_as_colour;
  cv::merge(std::vector<cv::Mat>{grey, grey, grey}, grey_as_colour);
  expect_planes("grey.tif", grey_as_colour, 0);
  expect_planes("deep.tif", patterned_image(32, 24), 0);
  expect_planes("opaque.tif", patterned_image(32, 24), 0);
}

TEST_F(ColourPlanes, TiffsOfEveryCompressionAreSplit) {
  // One run over them all: a codec the image library lacks fails its file, never the others.
  const cv::Mat image = patterned_image(72, 40);
  std::vector<std::pair<std::string, cv::Mat>> stored;
  for (const TiffCompression& compression : tiff_compressions()) {
    const std::string name = compression.name + ".tif";
    stored.emplace_back(name, write_compressed_tiff(folder_ / name, image, compression));
  }

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (std::size_t i = 0; i < stored.size(); ++i) {
    expect_planes(stored[i].first, stored[i].second, tiff_compressions()[i].tolerance);
  }
}

// What follows an image in its file, here the start of another image, is never decoded: its
// planes are those of the image alone, byte for byte.
TEST_F(ColourPlanes, BytesAfterTheImageChangeNothing) {
  const cv::Mat image = patterned_image(72, 40);
  std::vector<std::string> names;
  for (const TiffCompression& compression : tiff_compressions()) {
    names.push_back(compression.name + ".tif");
    write_compressed_tiff(folder_ / names.back(), image, compression);
  }
  names.push_back("photo.jpg");
  save_image(folder_ / names.back(), image);
  const std::string other = encoded(noise_image(20, 20), ".tif");
  for (const std::string& name : names) {
    write_file(folder_ / ("tail-" + name), read_file(folder_ / name) + other);
  }

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& name : names) {
    for (const PlaneFile& plane : kPlaneFiles) {
      EXPECT_EQ(read_file(folder_ / (plane.prefix + ("tail-" + name))),
                read_file(folder_ / (plane.prefix + name)))
          << plane.prefix << name;
    }
  }
}

// Tiles whose size divides neither side of the image, uncompressed; and TIFFs whose strip sizes
// are missing or wrong, which libtiff works out for itself from the image's size.
TEST_F(ColourPlanes, TiledTiffsAndTiffsWithWrongStripSizesAreSplit) {
  const cv::Mat image = patterned_image(72, 40);
  write_laid_out_tiff(folder_ / "tiled.tif", image, {16});
  write_file(folder_ / "right.tif", grey_tiff_with_strip_size(40, 30, 1200));
  for (const unsigned wrong : {0u, 600u, 1u << 30}) {
    write_file(folder_ / ("wrong-" + std::to_string(wrong) + ".tif"),
               grey_tiff_with_strip_size(40, 30, wrong));
  }
  write_file(folder_ / "wrong-two-strips.tif", grey_tiff_listing_two_strips(40, 30, 10));

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  expect_planes("tiled.tif", image, 0);
  for (const std::string wrong : {"0", "600", "1073741824", "two-strips"}) {
    const std::string name = "wrong-" + wrong + ".tif";
    EXPECT_EQ(read_file(folder_ / ("G_" + name)), read_file(folder_ / "G_right.tif")) << name;
  }
}

TEST_F(ColourPlanes, TiffWithUnassociatedAlphaComesOutMultipliedByIt) {
  // A known limitation of the TIFF reader, kept visible here: half-transparent pixels darken.
  write_file(folder_ / "glass.tif", unassociated_alpha_tiff(4, 4, {50, 100, 200, 128}));
  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_stored(folder_ / "R_glass.tif").at<uchar>(0, 0), 100);
  EXPECT_EQ(read_stored(folder_ / "B_glass.tif").at<uchar>(0, 0), 25);
}

TEST_F(ColourPlanes, JpegIsTurnedUprightByItsExifOrientation) {
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", patterned_image(40, 20), jpeg);
  write_file(folder_ / "turned.jpg", with_exif_orientation({jpeg.begin(), jpeg.end()}, 6));
  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  for (const PlaneFile& plane : kPlaneFiles) {
    EXPECT_EQ(read_stored(folder_ / (plane.prefix + std::string("turned.jpg"))).size(),
              cv::Size(20, 40));
  }
}

TEST_F(ColourPlanes, NameAfterTheLastBlankChoosesTheFormat) {
  // "x.jpg y.png" is listed with its name last, so the name taken is the part after the blank.
  write_file(folder_ / "x.jpg y.png", "");
  write_file(folder_ / "x.jpg y.abc", "");
  save_image(folder_ / "y.png", patterned_image(8, 8));
  write_file(folder_ / "y.abc", encoded(patterned_image(8, 8), ".png"));

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(folder_ / "R_y.png").substr(1, 3), "PNG");
  expect_planes("y.png", patterned_image(8, 8), 0);
  EXPECT_EQ(run.err,
            "planesplit: R_y.abc: cannot encode: could not find encoder for the specified "
            "extension\n"
            "planesplit: G_y.abc: cannot encode: could not find encoder for the specified "
            "extension\n"
            "planesplit: B_y.abc: cannot encode: could not find encoder for the specified "
            "extension\n");
  EXPECT_FALSE(fs::exists(folder_ / "R_y.abc"));
}

TEST_F(ColourPlanes, UnloadableImagesAreReportedAndTheRunGoesOn) {
  write_file(folder_ / "broken.jpg", "this is text, not a JPEG");
  fs::create_directory(folder_ / "album.jpg");
  save_image(folder_ / "good.tif", patterned_image(8, 8));

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Mam tu taki obraz: album.jpg\n"
            "Mam tu taki obraz: broken.jpg\n"
            "Mam tu taki obraz: good.tif\n");
  EXPECT_EQ(run.err,
            "planesplit: album.jpg: cannot load: Is a directory\n"
            "planesplit: broken.jpg: cannot load: not a decodable image\n");
  expect_planes("good.tif", patterned_image(8, 8), 0);
  EXPECT_FALSE(fs::exists(folder_ / "R_broken.jpg"));
}

TEST_F(ColourPlanes, PlaneThatCannotBeWrittenLeavesNoTraceAndTheOthersAreWritten) {
  save_image(folder_ / "pattern.tif", patterned_image(16, 16));
  fs::create_directory(folder_ / "G_pattern.tif");

  const ProgramRun run = run_planesplit(folder_.path());
  EXPECT_EQ(run.status, 1);
  // The folder is listed like an image too, and fails to load before it blocks the plane.
  EXPECT_EQ(run.err,
            "planesplit: G_pattern.tif: cannot load: Is a directory\n"
            "planesplit: G_pattern.tif: cannot write: Is a directory\n");
  EXPECT_TRUE(fs::is_directory(folder_ / "G_pattern.tif"));
  EXPECT_FALSE(read_stored(folder_ / "R_pattern.tif").empty());
  EXPECT_FALSE(read_stored(folder_ / "B_pattern.tif").empty());
  EXPECT_EQ(temporaries_left(folder_.path()), std::vector<std::string>{});
}

}  // namespace
