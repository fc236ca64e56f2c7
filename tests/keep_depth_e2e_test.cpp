// --keep-depth: the planes of a 16-bit TIFF are 16-bit TIFFs holding its samples as they are;
// a plane whose format holds 8 bits comes out as it does without the option.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/compressed_tiffs.h"
#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Samples over the whole 16-bit range, different in every channel, so that a plane holding
// another channel, or 8 bits scaled up, cannot pass.
cv::Mat deep_samples(int width, int height) {
  cv::Mat samples(height, width, CV_16UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        samples.at<cv::Vec3w>(y, x)[c] =
            static_cast<ushort>((x * 977 + y * 4099 + c * 21841) % 65536);
      }
    }
  }
  return samples;
}

struct PlaneOf {
  const char* prefix;
  int channel;  // In blue-green-red order.
};
constexpr PlaneOf kPlanes[] = {{"R_", 2}, {"G_", 1}, {"B_", 0}};

TEST(KeepDepth, PlanesOf16BitTiffsHoldTheSourceSamplesBitForBit) {
  TempFolder folder;
  const struct {
    const char* name;
    TiffColour colour;
  } colours[] = {
      {"grey", TiffColour::kGrey}, {"rgb", TiffColour::kRgb}, {"rgba", TiffColour::kRgba}};
  const struct {
    const char* name;
    int code;
  } compressions[] = {{"none", kUncompressedTiff}, {"lzw", kLzwTiff}, {"deflate", kDeflateTiff}};
  std::vector<std::pair<std::string, cv::Mat>> expected;
  for (const auto& colour : colours) {
    for (const auto& compression : compressions) {
      const std::string name = std::string(colour.name) + "-" + compression.name + ".tif";
      expected.emplace_back(name, write_16_bit_tiff(folder / name, deep_samples(37, 21),
                                                    colour.colour, compression.code));
    }
  }

  const ProgramRun run =
      run_planesplit(folder.path(), with_arguments({"--jobs", "3", "--keep-depth"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const auto& [name, planes] : expected) {
    for (const PlaneOf& plane : kPlanes) {
      const cv::Mat written = read_stored(folder / (plane.prefix + name));
      ASSERT_EQ(written.type(), CV_16UC1) << plane.prefix << name;
      cv::Mat source;
      cv::extractChannel(planes, source, plane.channel);
      EXPECT_EQ(largest_difference(written, source), 0) << plane.prefix << name;
    }
  }
}

// An RGB TIFF of 32-bit floating-point samples, which is refused without the option, gives planes
// of its very samples with it (written as fractions of 1: the eight-bit value over 255). The image
// library reads no grey or RGBA ones, and they are refused with their kind.
TEST(KeepDepth, PlanesOfFloatingPointRgbTiffsHoldTheSourceSamples) {
  TempFolder folder;
  const cv::Mat image = patterned_image(37, 21);
  (void)write_tiff_of_kind(folder / "float.tif", image,
                           {32, TiffSampleFormat::kFloatingPoint, TiffColour::kRgb});
  const std::pair<const char*, TiffColour> unread[] = {{"grey.tif", TiffColour::kGrey},
                                                       {"rgba.tif", TiffColour::kRgba}};
  for (const auto& [name, colour] : unread) {
    (void)write_tiff_of_kind(folder / name, image, {32, TiffSampleFormat::kFloatingPoint, colour});
  }

  const ProgramRun run = run_planesplit(folder.path(), with_arguments({"--keep-depth"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(sorted_lines(run.err),
            (std::vector<std::string>{"planesplit: grey.tif: cannot load: the image library does "
                                      "not read TIFFs of 32-bit floating-point samples",
                                      "planesplit: rgba.tif: cannot load: the image library does "
                                      "not read TIFFs of 32-bit floating-point samples"}));
  for (const PlaneOf& plane : kPlanes) {
    const cv::Mat written = read_stored(folder / (plane.prefix + std::string("float.tif")));
    ASSERT_EQ(written.type(), CV_32FC1) << plane.prefix;
    cv::Mat source(image.size(), CV_32FC1);
    for (int y = 0; y < image.rows; ++y) {
      for (int x = 0; x < image.cols; ++x) {
        source.at<float>(y, x) =
            static_cast<float>(image.at<cv::Vec3b>(y, x)[plane.channel] / 255.0);
      }
    }
    EXPECT_EQ(largest_difference(written, source), 0) << plane.prefix;
  }
}

// The image library fills one plane's share of a 16-bit TIFF whose samples lie in separate planes
// when it reads it at its depth, so such a TIFF is refused with the option; without it, it is
// read as 8-bit colour, well.
TEST(KeepDepth, SixteenBitTiffsOfSeparatePlanesAreRefusedWithItAndSplitWithout) {
  TempFolder kept, plain;
  for (const TempFolder* folder : {&kept, &plain}) {
    write_laid_out_tiff(*folder / "planes.tif", deep_samples(37, 21),
                        {0, kUncompressedTiff, 1, true});
  }
  const ProgramRun refused = run_planesplit(kept.path(), with_arguments({"--keep-depth"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "planesplit: planes.tif: cannot load: the image library does not read TIFFs of 16-bit "
            "unsigned integer samples in separate planes at their depth (it does without "
            "--keep-depth)\n");
  EXPECT_FALSE(fs::exists(kept / "R_planes.tif"));

  const ProgramRun split = run_planesplit(plain.path());
  ASSERT_EQ(split.status, 0) << split.err;
  cv::Mat eight_bits;
  deep_samples(37, 21).convertTo(eight_bits, CV_8UC3, 1.0 / 257);
  for (const PlaneOf& plane : kPlanes) {
    cv::Mat expected;
    cv::extractChannel(eight_bits, expected, plane.channel);
    EXPECT_LE(largest_difference(read_stored(plain / (plane.prefix + std::string("planes.tif"))),
                                 expected),
              1)
        << plane.prefix;
  }
}

// A JPEG plane holds 8 bits, so a 16-bit source named as a JPEG, and every 8-bit TIFF, gives
// the very planes a run without the option gives.
TEST(KeepDepth, PlanesThatHoldEightBitsComeOutAsWithoutIt) {
  TempFolder kept, plain;
  for (const TempFolder* folder : {&kept, &plain}) {
    (void)write_16_bit_tiff(*folder / "deep.jpg", deep_samples(24, 16), TiffColour::kRgb, kLzwTiff);
    save_image(*folder / "shallow.tif", patterned_image(24, 16));
  }
  ASSERT_EQ(run_planesplit(kept.path(), with_arguments({"--keep-depth", "--jobs", "2"})).status, 0);
  ASSERT_EQ(run_planesplit(plain.path()).status, 0);
  for (const char* name : {"deep.jpg", "shallow.tif"}) {
    for (const PlaneOf& plane : kPlanes) {
      const std::string file = plane.prefix + std::string(name);
      EXPECT_EQ(read_file(kept / file), read_file(plain / file)) << file;
    }
  }
}

}  // namespace
