#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

// A blue-green-red image whose three channels hold different smooth patterns, so that a plane
// taken from the wrong channel, or turned, cannot pass for the right one.
[[nodiscard]] cv::Mat patterned_image(int width, int height);

// Encodes `image` as the format `file`'s extension stands for and writes it there.
void save_image(const std::filesystem::path& file, const cv::Mat& image);

// An uncompressed RGBA TIFF whose alpha is marked unassociated (ExtraSamples = 2), every pixel
// the same; OpenCV itself writes none like it.
[[nodiscard]] std::string unassociated_alpha_tiff(int width, int height, cv::Vec4b bgra);

// An uncompressed one-sample TIFF of `bits` bits per sample, with or without the Photometric
// tag that says how its samples are to be read.
[[nodiscard]] std::string grey_tiff(int width, int height, int bits, bool with_photometric);

// An uncompressed 8-bit grey TIFF in one strip whose StripByteCounts says `strip_size`, right
// (width * height) or not.
[[nodiscard]] std::string grey_tiff_with_strip_size(int width, int height, unsigned strip_size);

// The same, but listing a second strip of four bytes in the header, where the image's height
// makes one strip: libtiff takes the first and works its size out when it cannot be right.
[[nodiscard]] std::string grey_tiff_listing_two_strips(int width, int height, unsigned strip_size);

// An uncompressed 8-bit grey TIFF of a row a strip whose every strip is the same one row of the
// file: its byte counts add up to the whole image, though the file holds one row.
[[nodiscard]] std::string grey_tiff_of_shared_strips(int width, int height);

// What a hand-made TIFF's one directory says of its samples, and how the file is written.
struct TiffSampleTags {
  bool big_endian = false;
  bool big_tiff = false;      // With eight-byte offsets, as scanners of very large images write it.
  int bits = 8;               // Per sample; 0 leaves the BitsPerSample tag out.
  int samples = 1;            // Per pixel; BitsPerSample and SampleFormat hold a value for each.
  std::optional<int> format;  // SampleFormat, or no such tag.
  std::optional<int> photometric;  // Photometric, or no such tag.
};

// A 2 x 2 uncompressed TIFF whose directory says `tags`. Values too long for their entry stand
// after the directory and the pixels after them, so that the file ends with its one image.
[[nodiscard]] std::string two_by_two_tiff(const TiffSampleTags& tags);

// A TIFF of the old-style JPEG compression (6) that older scanners and cameras wrote: a whole
// JFIF stream the directory points at. libtiff reads such files but never writes them.
[[nodiscard]] std::string old_style_jpeg_tiff(const std::string& jfif, int width, int height);

// `jpeg` with part of its image data overwritten: it still decodes, and libjpeg warns.
[[nodiscard]] std::string with_damaged_scan(const std::string& jpeg);

// A progressive JPEG of `image` whose last scan comes `extra` more times, as a decompression
// bomb repeats a scan that costs a pass over the whole image and a few bytes of the file.
[[nodiscard]] std::string progressive_jpeg(const cv::Mat& image, int extra = 0);

// `jpeg` with an EXIF block carrying `orientation` put in after its start marker.
[[nodiscard]] std::string with_exif_orientation(const std::string& jpeg, int orientation);

// Reads `file` as it is stored: its own channel count and depth, no orientation applied.
[[nodiscard]] cv::Mat read_stored(const std::filesystem::path& file);

// The largest difference between two images of one size and type.
[[nodiscard]] double largest_difference(const cv::Mat& a, const cv::Mat& b);

// Random pixels: an image no encoder can make much smaller.
[[nodiscard]] cv::Mat noise_image(int width, int height);

// The bytes of `image` encoded as `extension` (".jpg", ".tif").
[[nodiscard]] std::string encoded(const cv::Mat& image, const std::string& extension);

// A JPEG of `source` whose frame header claims `width` x `height` pixels.
[[nodiscard]] std::string jpeg_claiming(int width, int height,
                                        const cv::Mat& source = patterned_image(16, 16));

// Whether `file` holds a whole JPEG: one that decodes and ends with its end-of-image marker.
[[nodiscard]] bool is_whole_jpeg(const std::filesystem::path& file);
