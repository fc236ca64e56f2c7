#include "support/images.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/temp_folder.h"

namespace {

void put_u16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put_u32(std::string& out, unsigned value) {
  put_u16(out, value & 0xffff);
  put_u16(out, value >> 16);
}

// One little-endian TIFF directory entry whose value fits in its four bytes.
void put_entry(std::string& out, unsigned tag, unsigned type, unsigned count, unsigned value) {
  put_u16(out, tag);
  put_u16(out, type);
  put_u32(out, count);
  if (type == 3 && count == 1) {
    put_u16(out, value);
    put_u16(out, 0);
  } else {
    put_u32(out, value);
  }
}

constexpr unsigned kShort = 3, kLong = 4, kLong8 = 16;
constexpr unsigned kStripOffsets = 273;

// A little-endian TIFF header whose one directory, of `entries` entries, follows at once and
// begins with the image's width and height.
std::string tiff_start(unsigned entries, int width, int height) {
  std::string tiff = "II*";
  tiff += '\0';
  put_u32(tiff, 8);
  put_u16(tiff, entries);
  put_entry(tiff, 256, kShort, 1, static_cast<unsigned>(width));
  put_entry(tiff, 257, kShort, 1, static_cast<unsigned>(height));
  return tiff;
}

// Files are read and written as bytes here, so that any name works on every system.
cv::Mat decoded(const std::string& bytes, int flags) {
  if (bytes.empty()) return {};
  return cv::imdecode(
      cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())), flags);
}

}  // namespace

cv::Mat patterned_image(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at<cv::Vec3b>(y, x) = {static_cast<uchar>(40 + 160 * x / width),
                                   static_cast<uchar>(220 - 160 * y / height),
                                   static_cast<uchar>(60 + 80 * (x + y) / (width + height))};
    }
  }
  return image;
}

void save_image(const std::filesystem::path& file, const cv::Mat& image) {
  write_file(file, encoded(image, file.extension().string()));
}

std::string unassociated_alpha_tiff(int width, int height, cv::Vec4b bgra) {
  constexpr unsigned kEntries = 10;
  constexpr unsigned kDirectorySize = 2 + kEntries * 12 + 4;
  constexpr unsigned kBitsOffset = 8 + kDirectorySize;
  constexpr unsigned kPixelsOffset = kBitsOffset + 8;
  const unsigned pixel_bytes = static_cast<unsigned>(width * height * 4);

  std::string tiff = tiff_start(kEntries, width, height);
  put_entry(tiff, 258, kShort, 4, kBitsOffset);  // Bits per sample, stored after the directory.
  put_entry(tiff, 259, kShort, 1, 1);            // No compression.
  put_entry(tiff, 262, kShort, 1, 2);            // RGB.
  put_entry(tiff, 273, kLong, 1, kPixelsOffset);
  put_entry(tiff, 277, kShort, 1, 4);  // Samples per pixel.
  put_entry(tiff, 278, kShort, 1, static_cast<unsigned>(height));
  put_entry(tiff, 279, kLong, 1, pixel_bytes);
  put_entry(tiff, 338, kShort, 1, 2);  // The extra sample is unassociated alpha.
  put_u32(tiff, 0);
  for (int i = 0; i < 4; ++i) put_u16(tiff, 8);
  for (int i = 0; i < width * height; ++i) {
    tiff += {static_cast<char>(bgra[2]), static_cast<char>(bgra[1]), static_cast<char>(bgra[0]),
             static_cast<char>(bgra[3])};
  }
  return tiff;
}

namespace {

// One uncompressed strip of `bits`-bit grey samples, whose size the directory states as
// `strip_size`, or as what the samples take when that is nothing.
std::string grey_tiff_of(int width, int height, int bits, bool with_photometric,
                         std::optional<unsigned> strip_size, bool listed_twice = false) {
  const unsigned entries = with_photometric ? 9 : 8;
  const unsigned pixels_offset = 8 + 2 + entries * 12 + 4;
  const unsigned row_bytes = static_cast<unsigned>(width * bits + 7) / 8;
  const unsigned pixel_bytes = row_bytes * static_cast<unsigned>(height);

  std::string tiff = tiff_start(entries, width, height);
  put_entry(tiff, 258, kShort, 1, static_cast<unsigned>(bits));
  put_entry(tiff, 259, kShort, 1, 1);                        // No compression.
  if (with_photometric) put_entry(tiff, 262, kShort, 1, 1);  // Black is zero.
  // Listed twice, the strip's entries are pairs of shorts: the second of each pair points at
  // the header and takes four bytes of it.
  if (listed_twice) {
    put_entry(tiff, 273, kShort, 2, pixels_offset | 8u << 16);
  } else {
    put_entry(tiff, 273, kLong, 1, pixels_offset);
  }
  put_entry(tiff, 277, kShort, 1, 1);  // Samples per pixel.
  put_entry(tiff, 278, kShort, 1, static_cast<unsigned>(height));
  if (listed_twice) {
    put_entry(tiff, 279, kShort, 2, strip_size.value_or(pixel_bytes) | 4u << 16);
  } else {
    put_entry(tiff, 279, kLong, 1, strip_size.value_or(pixel_bytes));
  }
  put_u32(tiff, 0);
  for (unsigned i = 0; i < pixel_bytes; ++i) tiff += static_cast<char>(i * 37);
  return tiff;
}

}  // namespace

std::string grey_tiff(int width, int height, int bits, bool with_photometric) {
  return grey_tiff_of(width, height, bits, with_photometric, std::nullopt);
}

std::string grey_tiff_with_strip_size(int width, int height, unsigned strip_size) {
  return grey_tiff_of(width, height, 8, true, strip_size);
}

std::string grey_tiff_of_shared_strips(int width, int height) {
  constexpr unsigned kEntries = 9;
  const auto rows = static_cast<unsigned>(height);
  const unsigned offsets_at = 8 + 2 + kEntries * 12 + 4;
  const unsigned counts_at = offsets_at + 4 * rows;
  const unsigned row_at = counts_at + 4 * rows;
  std::string tiff = tiff_start(kEntries, width, height);
  put_entry(tiff, 258, kShort, 1, 8);
  put_entry(tiff, 259, kShort, 1, 1);  // No compression.
  put_entry(tiff, 262, kShort, 1, 1);  // Black is zero.
  put_entry(tiff, kStripOffsets, kLong, rows, offsets_at);
  put_entry(tiff, 277, kShort, 1, 1);  // Samples per pixel.
  put_entry(tiff, 278, kShort, 1, 1);  // A row a strip.
  put_entry(tiff, 279, kLong, rows, counts_at);
  put_u32(tiff, 0);
  for (unsigned i = 0; i < rows; ++i) put_u32(tiff, row_at);
  for (unsigned i = 0; i < rows; ++i) put_u32(tiff, static_cast<unsigned>(width));
  for (int i = 0; i < width; ++i) tiff += static_cast<char>(i * 37);
  return tiff;
}

std::string grey_tiff_listing_two_strips(int width, int height, unsigned strip_size) {
  return grey_tiff_of(width, height, 8, true, strip_size, true);
}

namespace {

// One directory entry of a hand-made TIFF: `values` of a type whose values take `size` bytes.
struct TiffEntry {
  unsigned tag;
  unsigned type;
  unsigned size;
  std::vector<std::uint64_t> values;
};

// Numbers written in a hand-made TIFF's byte order.
class TiffNumbers {
 public:
  explicit TiffNumbers(bool big_endian) : big_endian_(big_endian) {}

  void put(std::string& out, std::uint64_t value, unsigned size) const {
    for (unsigned i = 0; i < size; ++i) {
      out += static_cast<char>((value >> (8 * (big_endian_ ? size - 1 - i : i))) & 0xff);
    }
  }

  void put_values(std::string& out, const TiffEntry& entry) const {
    for (const std::uint64_t value : entry.values) put(out, value, entry.size);
  }

 private:
  bool big_endian_;
};

// The entries of a 2 x 2 image in one uncompressed strip of `pixel_bytes`, its offset still 0.
std::vector<TiffEntry> two_by_two_entries(const TiffSampleTags& tags, unsigned pixel_bytes) {
  constexpr unsigned kShortSize = 2;
  const unsigned offset_type = tags.big_tiff ? kLong8 : kLong, offset_size = tags.big_tiff ? 8 : 4;
  const auto per_sample = [&tags](int value) {
    return std::vector<std::uint64_t>(static_cast<std::size_t>(tags.samples),
                                      static_cast<std::uint64_t>(value));
  };
  std::vector<TiffEntry> entries{{256, kShort, kShortSize, {2}}, {257, kShort, kShortSize, {2}}};
  if (tags.bits != 0) entries.push_back({258, kShort, kShortSize, per_sample(tags.bits)});
  entries.push_back({259, kShort, kShortSize, {1}});  // No compression.
  if (tags.photometric) {
    entries.push_back({262, kShort, kShortSize, {static_cast<std::uint64_t>(*tags.photometric)}});
  }
  entries.push_back({kStripOffsets, offset_type, offset_size, {0}});
  entries.push_back({277, kShort, kShortSize, {static_cast<std::uint64_t>(tags.samples)}});
  entries.push_back({278, kShort, kShortSize, {2}});
  entries.push_back({279, offset_type, offset_size, {pixel_bytes}});
  if (tags.format) entries.push_back({339, kShort, kShortSize, per_sample(*tags.format)});
  return entries;
}

}  // namespace

std::string two_by_two_tiff(const TiffSampleTags& tags) {
  const TiffNumbers numbers(tags.big_endian);
  const unsigned offset_size = tags.big_tiff ? 8 : 4;
  const unsigned row_bytes =
      (2 * static_cast<unsigned>(tags.samples * std::max(tags.bits, 1)) + 7) / 8;
  std::vector<TiffEntry> entries = two_by_two_entries(tags, 2 * row_bytes);

  const unsigned header_size = tags.big_tiff ? 16 : 8;
  const unsigned entry_size = tags.big_tiff ? 20 : 12;
  // Values that do not fit in their entry stand after the directory, the pixels after them.
  std::uint64_t next =
      header_size + (tags.big_tiff ? 8 : 2) + entries.size() * entry_size + offset_size;
  std::vector<std::uint64_t> value_offsets;
  for (const TiffEntry& entry : entries) {
    const std::uint64_t bytes = entry.values.size() * entry.size;
    value_offsets.push_back(bytes > offset_size ? next : 0);
    if (bytes > offset_size) next += bytes;
  }
  for (TiffEntry& entry : entries) {
    if (entry.tag == kStripOffsets) entry.values = {next};
  }

  std::string tiff = tags.big_endian ? "MM" : "II";
  numbers.put(tiff, tags.big_tiff ? 43 : 42, 2);
  if (tags.big_tiff) {
    numbers.put(tiff, 8, 2);  // The size of an offset,
    numbers.put(tiff, 0, 2);  // and a field that is always zero.
  }
  numbers.put(tiff, header_size, offset_size);
  numbers.put(tiff, entries.size(), tags.big_tiff ? 8 : 2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    numbers.put(tiff, entries[i].tag, 2);
    numbers.put(tiff, entries[i].type, 2);
    numbers.put(tiff, entries[i].values.size(), offset_size);
    std::string value;
    if (value_offsets[i] != 0) {
      numbers.put(value, value_offsets[i], offset_size);
    } else {
      numbers.put_values(value, entries[i]);
    }
    tiff += value + std::string(offset_size - value.size(), '\0');
  }
  numbers.put(tiff, 0, offset_size);  // No other directory.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (value_offsets[i] != 0) numbers.put_values(tiff, entries[i]);
  }
  for (unsigned i = 0; i < 2 * row_bytes; ++i) tiff += static_cast<char>(i * 37);
  return tiff;
}

std::string old_style_jpeg_tiff(const std::string& jfif, int width, int height) {
  constexpr unsigned kEntries = 13;
  constexpr unsigned kBitsOffset = 8 + 2 + kEntries * 12 + 4;
  constexpr unsigned kJpegOffset = kBitsOffset + 3 * 2;
  const auto jpeg_bytes = static_cast<unsigned>(jfif.size());

  std::string tiff = tiff_start(kEntries, width, height);
  put_entry(tiff, 258, kShort, 3, kBitsOffset);  // Bits per sample, stored after the directory.
  put_entry(tiff, 259, kShort, 1, 6);            // Old-style JPEG.
  put_entry(tiff, 262, kShort, 1, 6);            // YCbCr, as JFIF holds it.
  put_entry(tiff, 273, kLong, 1, kJpegOffset);
  put_entry(tiff, 277, kShort, 1, 3);  // Samples per pixel.
  put_entry(tiff, 278, kShort, 1, static_cast<unsigned>(height));
  put_entry(tiff, 279, kLong, 1, jpeg_bytes);
  put_entry(tiff, 284, kShort, 1, 1);            // Samples interleaved.
  put_entry(tiff, 513, kLong, 1, kJpegOffset);   // The JPEG interchange stream ...
  put_entry(tiff, 514, kLong, 1, jpeg_bytes);    // ... and its length.
  put_entry(tiff, 530, kShort, 2, 2 | 2 << 16);  // Chroma halved both ways, as OpenCV writes it.
  put_u32(tiff, 0);
  for (int i = 0; i < 3; ++i) put_u16(tiff, 8);
  return tiff + jfif;
}

std::string with_damaged_scan(const std::string& jpeg) {
  std::string damaged = jpeg;
  const std::size_t middle = jpeg.size() / 2;
  for (std::size_t i = middle; i < middle + 40; ++i) damaged[i] = static_cast<char>(i * 13);
  return damaged;
}

std::string progressive_jpeg(const cv::Mat& image, int extra) {
  std::vector<uchar> bytes;
  if (!cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})) {
    throw std::runtime_error("cannot encode");
  }
  const std::string jpeg(bytes.begin(), bytes.end());
  const std::size_t end_of_image = jpeg.size() - 2;
  const std::size_t last_scan = jpeg.rfind("\xff\xda");
  std::string repeated = jpeg.substr(0, end_of_image);
  for (int i = 0; i < extra; ++i) repeated += jpeg.substr(last_scan, end_of_image - last_scan);
  return repeated + jpeg.substr(end_of_image);
}

std::string with_exif_orientation(const std::string& jpeg, int orientation) {
  std::string exif = std::string("Exif\0\0II*\0", 10);
  put_u32(exif, 8);
  put_u16(exif, 1);
  put_entry(exif, 0x0112, kShort, 1, static_cast<unsigned>(orientation));
  put_u32(exif, 0);

  std::string segment = "\xff\xe1";
  segment += static_cast<char>(((exif.size() + 2) >> 8) & 0xff);
  segment += static_cast<char>((exif.size() + 2) & 0xff);
  return jpeg.substr(0, 2) + segment + exif + jpeg.substr(2);
}

cv::Mat read_stored(const std::filesystem::path& file) {
  return decoded(read_file(file), cv::IMREAD_UNCHANGED | cv::IMREAD_IGNORE_ORIENTATION);
}

double largest_difference(const cv::Mat& a, const cv::Mat& b) {
  return cv::norm(a, b, cv::NORM_INF);
}

cv::Mat noise_image(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
  return image;
}

std::string encoded(const cv::Mat& image, const std::string& extension) {
  std::vector<uchar> bytes;
  if (!cv::imencode(extension, image, bytes)) throw std::runtime_error("cannot encode");
  return {bytes.begin(), bytes.end()};
}

bool is_whole_jpeg(const std::filesystem::path& file) {
  const std::string bytes = read_file(file);
  return bytes.size() > 4 && bytes.compare(bytes.size() - 2, 2, "\xff\xd9") == 0 &&
         !decoded(bytes, cv::IMREAD_UNCHANGED).empty();
}

std::string jpeg_claiming(int width, int height, const cv::Mat& source) {
  std::string jpeg = encoded(source, ".jpg");
  const std::size_t frame = jpeg.find("\xff\xc0");
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xff);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xff);
  return jpeg;
}
