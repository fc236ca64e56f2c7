// Makes and checks images for the checks that run outside the test suite: the installed
// package's smoke test and the README's picture.
//   planesplit_fixture make FILE            writes a colourful synthetic image
//   planesplit_fixture tiffs FOLDER         writes it into FOLDER as a TIFF of each compression,
//                                           and as 16-bit TIFFs ("deep-*.tif")
//   planesplit_fixture roads FOLDER PREFIX  writes the images the library once read differently
//                                           on different roads, their names after PREFIX
//   planesplit_fixture check FILE           checks R_, G_ and B_ + FILE against FILE's channels
//   planesplit_fixture compose FILE OUT     puts FILE and its three planes side by side in OUT
#include <cmath>
#include <filesystem>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "support/compressed_tiffs.h"
#include "support/images.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefixes[3] = {"R_", "G_", "B_"};
constexpr int kChannels[3] = {2, 1, 0};

fs::path plane_path(const fs::path& file, int plane) {
  return file.parent_path() / (kPrefixes[plane] + file.filename().string());
}

// Overlapping discs of pure colours on a soft gradient, so that each plane looks different.
cv::Mat colourful_image(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  const cv::Vec3b colours[3] = {{40, 40, 230}, {60, 200, 60}, {230, 120, 30}};  // BGR
  const double centres[3][2] = {{0.37, 0.40}, {0.63, 0.40}, {0.50, 0.65}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      cv::Vec3d pixel(60.0 + 80.0 * x / width, 50.0 + 60.0 * y / height, 70.0);
      for (int disc = 0; disc < 3; ++disc) {
        const double dx = x - centres[disc][0] * width, dy = y - centres[disc][1] * height;
        if (std::hypot(dx, dy) < 0.26 * height) {
          for (int c = 0; c < 3; ++c)
            pixel[c] = std::max(pixel[c], static_cast<double>(colours[disc][c]));
        }
      }
      image.at<cv::Vec3b>(y, x) = pixel;
    }
  }
  return image;
}

// The image at 16 bits a sample, its low bytes varying from pixel to pixel, so that a plane
// that kept only the high bytes shows.
cv::Mat sixteen_bit_samples(const cv::Mat& image) {
  cv::Mat samples;
  image.convertTo(samples, CV_16UC3, 257);
  for (int y = 0; y < samples.rows; ++y) {
    for (int x = 0; x < samples.cols; ++x) {
      for (int c = 0; c < 3; ++c) samples.at<cv::Vec3w>(y, x)[c] ^= (7 * x + 13 * y + c) & 0xff;
    }
  }
  return samples;
}

void write_tiffs(const fs::path& folder) {
  const cv::Mat image = colourful_image(240, 160);
  for (const TiffCompression& compression : tiff_compressions()) {
    write_compressed_tiff(folder / (compression.name + ".tif"), image, compression);
  }
  const cv::Mat samples = sixteen_bit_samples(image);
  const struct {
    const char* name;
    TiffColour colour;
    TiffCodec codec;
  } deep[] = {{"deep-none.tif", TiffColour::kRgb, kUncompressedTiff},
              {"deep-lzw.tif", TiffColour::kRgb, kLzwTiff},
              {"deep-deflate.tif", TiffColour::kRgb, kDeflateTiff},
              {"deep-zstd.tif", TiffColour::kRgb, kZstdTiff},
              {"deep-rgba-lzw.tif", TiffColour::kRgba, kLzwTiff},
              {"deep-grey-zstd.tif", TiffColour::kGrey, kZstdTiff}};
  for (const auto& tiff : deep)
    write_16_bit_tiff(folder / tiff.name, samples, tiff.colour, tiff.codec);
}

int check(const fs::path& file) {
  const cv::Mat source = cv::imread(file.string(), cv::IMREAD_COLOR);
  int status = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const cv::Mat written = read_stored(plane_path(file, plane));
    cv::Mat expected;
    cv::extractChannel(source, expected, kChannels[plane]);
    if (written.empty() || written.type() != CV_8UC1 || written.size() != source.size() ||
        largest_difference(written, expected) != 0) {
      std::cerr << plane_path(file, plane).string() << ": not the source's channel\n";
      status = 1;
    }
  }
  return status;
}

int compose(const fs::path& file, const fs::path& out) {
  const cv::Mat source = cv::imread(file.string(), cv::IMREAD_COLOR);
  constexpr int kGap = 8;
  cv::Mat picture(source.rows, 4 * source.cols + 3 * kGap, CV_8UC3, cv::Scalar(255, 255, 255));
  source.copyTo(picture(cv::Rect(0, 0, source.cols, source.rows)));
  for (int plane = 0; plane < 3; ++plane) {
    const cv::Mat grey = read_stored(plane_path(file, plane));
    cv::Mat as_colour;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, as_colour);
    as_colour.copyTo(
        picture(cv::Rect((plane + 1) * (source.cols + kGap), 0, source.cols, source.rows)));
  }
  return cv::imwrite(out.string(), picture, {cv::IMWRITE_PNG_COMPRESSION, 9}) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "make") {
    save_image(args[1], colourful_image(240, 160));
    return 0;
  }
  if (args.size() == 2 && args[0] == "tiffs") {
    write_tiffs(args[1]);
    return 0;
  }
  if (args.size() == 3 && args[0] == "roads") {
    write_images_for_every_road(args[1], args[2]);
    return 0;
  }
  if (args.size() == 2 && args[0] == "check") return check(args[1]);
  if (args.size() == 3 && args[0] == "compose") return compose(args[1], args[2]);
  std::cerr
      << "usage: planesplit_fixture make FILE | tiffs FOLDER | roads FOLDER PREFIX | check FILE | "
         "compose FILE OUT\n";
  return 2;
}
