#include "planes/image_structure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using file_system::ReadableFile;

// a + b, or the largest value where that does not fit.
std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// --- TIFF -------------------------------------------------------------------------------------

// Tags of the first directory that say where the image's data lies and how large it must be.
constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258,
                        kCompression = 259, kPhotometric = 262, kStripOffsets = 273,
                        kSamplesPerPixel = 277, kRowsPerStrip = 278, kStripByteCounts = 279,
                        kOrientation = 274, kPlanarConfig = 284, kTileWidth = 322,
                        kTileLength = 323, kTileOffsets = 324, kTileByteCounts = 325,
                        kSampleFormat = 339;

constexpr std::uint64_t kUncompressed = 1, kLzw = 5, kOldStyleJpeg = 6, kDeflate = 8,
                        kPackBits = 32773, kOldDeflate = 32946, kYCbCr = 6, kSeparatePlanes = 2;

// The most a codec can expand a byte of its data to (see TiffFirstImage); 0 for no useful bound.
std::uint64_t most_expansion(std::uint64_t compression) {
  switch (compression) {
    case kUncompressed:
      return 1;
    case kPackBits:
      return 64;
    case kDeflate:
    case kOldDeflate:
      return 1032;
    case kLzw:
      return 2560;
    default:
      return 0;
  }
}

// Classic TIFF's own limit on a directory's entries, held to for BigTIFF too, so that a damaged
// count costs no long walk; libtiff refuses far smaller counts still.
constexpr std::uint64_t kMostEntries = 65535;

// Parts closer than this are read as one; more parts than kMostParts are read as one stretch,
// from the first to the last.
constexpr std::uint64_t kJoiningGap = std::uint64_t{1} << 16;
constexpr std::size_t kMostParts = std::size_t{1} << 16;

// The bytes one value of each TIFF field type takes, by the type's number: BYTE, ASCII, SHORT,
// LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD, then LONG8,
// SLONG8 and IFD8 after two unused numbers. 0 for a type libtiff skips as unknown.
constexpr std::array<std::uint8_t, 19> kTypeSizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4,
                                                  8, 4, 8, 4, 0, 0, 8, 8, 8};

std::uint64_t type_size(std::uint16_t type) {
  return type < kTypeSizes.size() ? kTypeSizes[type] : 0;
}

// whole / part rounded up; 0 for no part.
std::uint64_t divided_up(std::uint64_t whole, std::uint64_t part) {
  return part == 0 ? 0 : whole / part + (whole % part != 0 ? 1 : 0);
}

// a * b, or the largest value where that does not fit.
std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The values of one directory entry: `count` values of `size` bytes from `at` in the file.
struct TiffArray {
  std::uint64_t at = 0;
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint16_t type = 0;
};

// Whether values of a field type are whole numbers, as libtiff takes a tag like Orientation:
// BYTE, SHORT, LONG, their signed kinds, and LONG8 and SLONG8. Not ASCII, UNDEFINED, RATIONAL or
// floating point.
bool holds_whole_numbers(std::uint16_t type) {
  return type == 1 || type == 3 || type == 4 || type == 6 || type == 8 || type == 9 || type == 16 ||
         type == 17;
}

// How a TIFF's header says its numbers are written.
struct TiffHeader {
  bool big_endian = false;
  bool big_tiff = false;
};

// Nothing for a file that does not begin as a TIFF.
std::optional<TiffHeader> tiff_header(const ReadableFile& file) {
  std::array<char, kKindBytes> start{};
  std::size_t got = 0;
  if (file.read_at(0, start.data(), start.size(), got) != 0 ||
      image_kind(std::string_view(start.data(), got)) != ImageKind::kTiff) {
    return std::nullopt;
  }
  // "II" or "MM" for the byte order, then 42 for a classic TIFF or 43 for a BigTIFF.
  const bool big_endian = start[0] == 'M';
  return TiffHeader{big_endian, start[big_endian ? 3 : 2] == '+'};
}

class TiffWalk {
 public:
  TiffWalk(const ReadableFile& file, const TiffHeader& header)
      : file_(file),
        big_endian_(header.big_endian),
        offset_size_(header.big_tiff ? 8 : 4),
        entry_count_size_(header.big_tiff ? 8 : 2),
        entry_size_(header.big_tiff ? 20 : 12) {}

  // Takes in the first directory's entries; false where they cannot all be read.
  bool read_first_directory() {
    const std::uint64_t header = 4 + (offset_size_ == 8 ? 4 : 0);
    cover(0, header + offset_size_);
    const std::optional<std::uint64_t> directory = number_at(header, offset_size_);
    return directory && read_directory(*directory);
  }

  TiffFirstImage first_image() {
    if (!read_first_directory()) return {whole_or_joined_parts(), {}};
    cover_image_data();
    const std::uint64_t expansion = most_expansion(first_value(kCompression, kUncompressed));
    const std::uint64_t data = whole_file_ ? file_.size() : bytes_covered(std::move(data_parts_));
    const auto [width, length] = decoded_area();
    return {whole_or_joined_parts(),
            {width, length, data, divided_up(least_image_size(width, length), expansion)}};
  }

  // Where the directory read holds its Orientation, if it has one that libtiff takes: one whole
  // number. libtiff ignores the tag with another count or type.
  std::optional<TiffOrientation> orientation() const {
    const TiffArray* array = field(kOrientation);
    if (array == nullptr || array->count != 1 || !holds_whole_numbers(array->type)) {
      return std::nullopt;
    }
    std::string upright(array->size, '\0');
    upright[big_endian_ ? upright.size() - 1 : 0] = 1;
    return TiffOrientation{first_value(kOrientation, 1), array->at, upright,
                           field(kTileOffsets) != nullptr};
  }

  // What the directory read says of the samples, with libtiff's defaults for missing tags.
  TiffSamples samples() const {
    TiffSamples samples;
    samples.bits = first_value(kBitsPerSample, samples.bits);
    samples.format = first_value(kSampleFormat, samples.format);
    if (field(kPhotometric) != nullptr) samples.photometric = first_value(kPhotometric, 0);
    samples.separate_planes = first_value(kPlanarConfig, 1) == kSeparatePlanes;
    return samples;
  }

 private:
  bool read_directory(std::uint64_t directory) {
    cover(directory, entry_count_size_);
    const std::optional<std::uint64_t> entries = number_at(directory, entry_count_size_);
    if (!entries || *entries > kMostEntries) return false;
    const std::uint64_t first_entry = saturated_sum(directory, entry_count_size_);
    // The entries, and the offset of the next directory after them.
    cover(first_entry, *entries * entry_size_ + offset_size_);
    for (std::uint64_t i = 0; i < *entries; ++i) {
      if (!take_entry(first_entry + i * entry_size_)) return false;
    }
    return true;
  }

  // Takes in `length` bytes from `at`, as far as the file goes.
  void cover(std::uint64_t at, std::uint64_t length) {
    if (at >= file_.size() || length == 0) return;
    const ByteRange part{at, std::min(length, file_.size() - at)};
    furthest_ = std::max(furthest_, part.end());
    too_many_parts_ = too_many_parts_ || parts_.size() == kMostParts;
    if (!too_many_parts_) parts_.push_back(part);
  }

  std::vector<ByteRange> whole_or_joined_parts() {
    if (whole_file_) return {{0, file_.size()}};
    if (too_many_parts_) return {{0, furthest_}};
    return joined(std::move(parts_));
  }

  static void sort_by_place(std::vector<ByteRange>& parts) {
    std::sort(parts.begin(), parts.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.at < b.at; });
  }

  // The bytes of the file that `parts` cover, each counted once: strips may share their bytes.
  static std::uint64_t bytes_covered(std::vector<ByteRange> parts) {
    sort_by_place(parts);
    std::uint64_t covered = 0, end = 0;
    for (const ByteRange& part : parts) {
      if (part.end() > end) covered += part.end() - std::max(part.at, end);
      end = std::max(end, part.end());
    }
    return covered;
  }

  static std::vector<ByteRange> joined(std::vector<ByteRange> parts) {
    sort_by_place(parts);
    std::vector<ByteRange> joined;
    for (const ByteRange& part : parts) {
      if (!joined.empty() && part.at <= saturated_sum(joined.back().end(), kJoiningGap)) {
        joined.back().length = std::max(joined.back().end(), part.end()) - joined.back().at;
      } else {
        joined.push_back(part);
      }
    }
    return joined;
  }

  std::uint64_t number(const unsigned char* bytes, std::uint64_t size) const {
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < size; ++i) {
      value = value << 8 | bytes[big_endian_ ? i : size - 1 - i];
    }
    return value;
  }

  std::optional<std::uint64_t> number_at(std::uint64_t at, std::uint64_t size) const {
    std::array<unsigned char, 8> bytes{};
    std::size_t got = 0;
    if (file_.read_at(at, reinterpret_cast<char*>(bytes.data()), size, got) != 0 || got != size) {
      return std::nullopt;
    }
    return number(bytes.data(), size);
  }

  // Takes in the values the entry at `at` points at; false when the entry cannot be read.
  bool take_entry(std::uint64_t at) {
    std::array<unsigned char, 20> entry{};
    std::size_t got = 0;
    if (file_.read_at(at, reinterpret_cast<char*>(entry.data()), entry_size_, got) != 0 ||
        got != entry_size_) {
      return false;
    }
    const auto tag = static_cast<std::uint16_t>(number(entry.data(), 2));
    const auto type = static_cast<std::uint16_t>(number(entry.data() + 2, 2));
    // libtiff reads the first entry of a tag and ignores the others.
    if (seen_[tag]) return true;
    seen_[tag] = true;
    // The count of values, then the value field, each as wide as an offset.
    const std::uint64_t value_field = 4 + offset_size_;
    TiffArray values{at + value_field, number(entry.data() + 4, offset_size_), type_size(type),
                     type};
    if (values.size == 0) return true;
    // Values that do not fit in the entry stand where its value field points.
    if (values.count > offset_size_ / values.size) {
      values.at = number(entry.data() + value_field, offset_size_);
      cover(values.at, saturated_product(values.count, values.size));
    }
    fields_[tag] = values;
    return true;
  }

  // Reads up to `count` values of `array` from its `first`; fewer where the file ends.
  std::vector<std::uint64_t> values(const TiffArray& array, std::uint64_t first,
                                    std::uint64_t count) const {
    std::vector<unsigned char> bytes(count * array.size);
    std::size_t got = 0;
    if (file_.read_at(saturated_sum(array.at, first * array.size),
                      reinterpret_cast<char*>(bytes.data()), bytes.size(), got) != 0) {
      got = 0;
    }
    std::vector<std::uint64_t> numbers(got / array.size);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      numbers[i] = number(bytes.data() + i * array.size, array.size);
    }
    return numbers;
  }

  const TiffArray* field(std::uint16_t tag) const {
    const auto found = fields_.find(tag);
    return found == fields_.end() ? nullptr : &found->second;
  }

  // The first value of a field, or `otherwise` where the directory has none.
  std::uint64_t first_value(std::uint16_t tag, std::uint64_t otherwise) const {
    const TiffArray* array = field(tag);
    if (array == nullptr || array->count == 0) return otherwise;
    const std::vector<std::uint64_t> first = values(*array, 0, 1);
    return first.empty() ? otherwise : first[0];
  }

  // How many strips or tiles libtiff makes of the image, whatever the offsets' count says; 0
  // where it cannot be told.
  std::uint64_t pieces(bool tiled) const {
    const std::uint64_t width = first_value(kImageWidth, 0), length = first_value(kImageLength, 0);
    const std::uint64_t planes =
        first_value(kPlanarConfig, 1) == kSeparatePlanes ? first_value(kSamplesPerPixel, 1) : 1;
    if (tiled) {
      return saturated_product(saturated_product(divided_up(width, first_value(kTileWidth, 0)),
                                                 divided_up(length, first_value(kTileLength, 0))),
                               planes);
    }
    const std::uint64_t rows = std::min(first_value(kRowsPerStrip, length), length);
    return saturated_product(rows == 0 ? 1 : divided_up(length, rows), planes);
  }

  // The bytes of a row of `width` pixels of `samples` samples; the largest value where that does
  // not fit.
  std::uint64_t row_bytes(std::uint64_t width, std::uint64_t samples) const {
    const std::uint64_t bits =
        saturated_product(saturated_product(width, first_value(kBitsPerSample, 1)), samples);
    return bits == UINT64_MAX ? UINT64_MAX : divided_up(bits, 8);
  }

  // The bytes of an uncompressed image's rows in one plane; the largest value where they cannot
  // be told.
  std::uint64_t uncompressed_image_size() const {
    if (first_value(kPhotometric, 0) == kYCbCr) return UINT64_MAX;  // Rows of subsampled blocks.
    const bool separate = first_value(kPlanarConfig, 1) == kSeparatePlanes;
    return saturated_product(
        row_bytes(first_value(kImageWidth, 0), separate ? 1 : first_value(kSamplesPerPixel, 1)),
        first_value(kImageLength, 0));
  }

  // The width and length that decoding fills: the image's, or, in tiles, every tile whole, as
  // the decoder takes a tile however far it reaches past the image's edge.
  std::pair<std::uint64_t, std::uint64_t> decoded_area() const {
    const std::uint64_t width = first_value(kImageWidth, 0), length = first_value(kImageLength, 0);
    if (field(kTileOffsets) == nullptr) return {width, length};
    const std::uint64_t tile_width = first_value(kTileWidth, 0);
    const std::uint64_t tile_length = first_value(kTileLength, 0);
    return {saturated_product(divided_up(width, tile_width), tile_width),
            saturated_product(divided_up(length, tile_length), tile_length)};
  }

  // The fewest bytes `width` by `length` decoded pixels take: every sample of every pixel, but
  // only the first where YCbCr colour can be subsampled.
  std::uint64_t least_image_size(std::uint64_t width, std::uint64_t length) const {
    const std::uint64_t samples =
        first_value(kPhotometric, 0) == kYCbCr ? 1 : first_value(kSamplesPerPixel, 1);
    const bool separate = first_value(kPlanarConfig, 1) == kSeparatePlanes;
    return saturated_product(saturated_product(row_bytes(width, separate ? 1 : samples), length),
                             separate ? samples : 1);
  }

  // Whether libtiff takes the first sizes as they stand. It works them out for itself, from the
  // image's size or the file's, where the one strip of an image has none or, uncompressed, one
  // that the file or the image cannot hold, and where the first two of several uncompressed
  // strips differ.
  bool first_sizes_hold(std::uint64_t count, const std::vector<std::uint64_t>& offsets,
                        const std::vector<std::uint64_t>& sizes, bool tiled) const {
    const bool uncompressed = first_value(kCompression, kUncompressed) == kUncompressed;
    if (!tiled && count == 1) {
      if (!uncompressed) return true;
      const bool fits = offsets[0] > file_.size() || sizes[0] <= file_.size() - offsets[0];
      return fits && sizes[0] >= uncompressed_image_size();
    }
    const bool contiguous = first_value(kPlanarConfig, 1) != kSeparatePlanes;
    return !(uncompressed && contiguous && count > 2 && sizes[0] != sizes[1]);
  }

  // Takes in the image's strips or tiles where libtiff reads exactly what the directory says of
  // them: one table of offsets and one of sizes, as many of each as the image's size makes, no
  // size empty or past the file's end, and sizes libtiff takes as they stand. Otherwise libtiff
  // works the data's places or sizes out for itself, and may read anywhere: the whole file is
  // taken, as it is for an old-style JPEG TIFF, whose reader looks for its stream on its own.
  void cover_image_data() {
    whole_file_ = first_value(kCompression, kUncompressed) == kOldStyleJpeg;
    const TiffArray* strip_offsets = field(kStripOffsets);
    const TiffArray* tile_offsets = field(kTileOffsets);
    if (whole_file_ || (strip_offsets == nullptr && tile_offsets == nullptr)) return;
    const bool tiled = tile_offsets != nullptr;
    const TiffArray* offsets = tiled ? tile_offsets : strip_offsets;
    const TiffArray* sizes = field(tiled ? kTileByteCounts : kStripByteCounts);
    whole_file_ = (strip_offsets != nullptr && tile_offsets != nullptr) || sizes == nullptr ||
                  sizes->count != offsets->count || offsets->count != pieces(tiled);
    // In pieces, so that an image of a million strips needs no more than a piece's memory.
    constexpr std::uint64_t kPiece = 8192;
    for (std::uint64_t first = 0; first < offsets->count && !whole_file_; first += kPiece) {
      const std::uint64_t count = std::min(kPiece, offsets->count - first);
      const std::vector<std::uint64_t> at = values(*offsets, first, count);
      const std::vector<std::uint64_t> length = values(*sizes, first, count);
      whole_file_ = at.size() != count || length.size() != count ||
                    (first == 0 && !first_sizes_hold(offsets->count, at, length, tiled));
      for (std::size_t i = 0; i < count && !whole_file_; ++i) {
        whole_file_ = length[i] == 0 || at[i] >= file_.size() || length[i] > file_.size() - at[i];
        cover(at[i], length[i]);
        data_parts_.push_back({at[i], length[i]});
      }
    }
  }

  const ReadableFile& file_;
  const bool big_endian_;
  const std::uint64_t offset_size_, entry_count_size_, entry_size_;
  std::vector<bool> seen_ = std::vector<bool>(65536);
  std::map<std::uint16_t, TiffArray> fields_;
  std::vector<ByteRange> parts_;
  std::uint64_t furthest_ = 0;
  bool too_many_parts_ = false;
  bool whole_file_ = false;
  // The strips or tiles taken in: 16 bytes each, as libtiff takes for their offsets and sizes.
  std::vector<ByteRange> data_parts_;
};

// --- JPEG -------------------------------------------------------------------------------------

// Reads a file from its start, a piece at a time into memory of its own.
class FileStream {
 public:
  explicit FileStream(const ReadableFile& file)
      : file_(file), buffer_(std::make_unique<unsigned char[]>(kPiece)) {}

  // The next byte, or -1 at the end of the file.
  int next() {
    if (position_ == filled_ && !fill()) return -1;
    return buffer_[position_++];
  }

  // Passes over `count` bytes; false when the file ends first.
  bool skip(std::uint64_t count) {
    while (count > 0) {
      if (position_ == filled_ && !fill()) return false;
      const std::size_t step = std::min<std::uint64_t>(count, filled_ - position_);
      position_ += step;
      count -= step;
    }
    return true;
  }

  // How many bytes have been taken from the file's start.
  [[nodiscard]] std::uint64_t position() const { return offset_ - filled_ + position_; }

  // Passes over every byte up to the next 0xFF, which it consumes; false when the file ends.
  bool skip_past_ff() {
    for (;;) {
      if (position_ == filled_ && !fill()) return false;
      const void* ff = std::memchr(buffer_.get() + position_, 0xFF, filled_ - position_);
      if (ff != nullptr) {
        position_ = static_cast<const unsigned char*>(ff) - buffer_.get() + 1;
        return true;
      }
      position_ = filled_;
    }
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;

  bool fill() {
    std::size_t got = 0;
    if (file_.read_at(offset_, reinterpret_cast<char*>(buffer_.get()), kPiece, got) != 0) got = 0;
    offset_ += got;
    position_ = 0;
    filled_ = got;
    return got > 0;
  }

  const ReadableFile& file_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t offset_ = 0;
  std::size_t position_ = 0, filled_ = 0;
};

constexpr int kStartOfImage = 0xD8, kEndOfImage = 0xD9, kStartOfScan = 0xDA;

bool is_restart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Markers that stand alone, with no length and no segment after them.
bool stands_alone(int marker) { return is_restart(marker) || marker == 0x01; }

// A start of frame: 0xC0 to 0xCF, but for the table markers 0xC4, 0xC8 and 0xCC.
bool is_start_of_frame(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The code of the next marker, as a decoder finds it: past any other bytes, fill bytes (0xFF)
// and the escaped 0xFF (0xFF 0x00) and restart markers inside a scan's data; -1 at the end.
int next_marker(FileStream& in) {
  for (;;) {
    if (!in.skip_past_ff()) return -1;
    int code = in.next();
    while (code == 0xFF) code = in.next();
    if (code != 0x00 && !is_restart(code)) return code;
  }
}

// The first `wanted` bytes of a segment (fewer when the segment is shorter), read after its
// length; the rest of the segment is passed over. Nothing when the file ends first.
std::optional<std::vector<unsigned char>> segment_start(FileStream& in, std::size_t wanted) {
  const int high = in.next(), low = in.next();
  if (low < 0 || (high << 8 | low) < 2) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(high << 8 | low) - 2;
  std::vector<unsigned char> start;
  for (std::size_t i = 0; i < std::min(wanted, length); ++i) {
    const int byte = in.next();
    if (byte < 0) return std::nullopt;
    start.push_back(static_cast<unsigned char>(byte));
  }
  if (length > wanted && !in.skip(length - wanted)) return std::nullopt;
  return start;
}

// A frame header as far as the least size of its data needs it: precision, height, width, the
// number of components, and three bytes for each of up to four components (fewer can only make
// the least smaller).
constexpr std::size_t kMostFrameHeader = 6 + 3 * 4;
struct JpegComponent {
  unsigned horizontal = 1, vertical = 1;  // Sampling factors.
};

struct JpegFrame {
  std::uint64_t width = 0, height = 0;
  std::size_t component_count = 0;        // As the header says.
  std::vector<JpegComponent> components;  // The first four of them.
  bool progressive = false;
  bool huffman = true;  // Huffman-coded, not arithmetic-coded, and not lossless.
};

JpegFrame read_frame(int marker, const std::vector<unsigned char>& header) {
  JpegFrame frame;
  frame.progressive = (marker & 0x03) == 0x02;
  // 0xC8 and up are arithmetic-coded; the fourth of each group of four is lossless.
  frame.huffman = (marker & 0x08) == 0 && (marker & 0x03) != 0x03;
  if (header.size() < 6) return frame;
  frame.height = std::uint64_t{header[1]} << 8 | header[2];
  frame.width = std::uint64_t{header[3]} << 8 | header[4];
  frame.component_count = header[5];
  for (std::size_t i = 6; i + 2 < header.size() && frame.components.size() < header[5]; i += 3) {
    const unsigned sampling = header[i + 1];
    frame.components.push_back({std::max(sampling >> 4, 1U), std::max(sampling & 15, 1U)});
  }
  return frame;
}

// The fewest bits the data of a whole image of this frame takes: every block of every component
// needs its DC value at least once, in a Huffman-coded sequential scan a code for it and one to
// end the block, in a progressive one a code in a DC scan. Arithmetic coding and lossless frames
// can take less than a bit a block, and are bound by nothing here.
std::uint64_t least_bits(const JpegFrame& frame) {
  if (!frame.huffman) return 0;
  unsigned most_horizontal = 1, most_vertical = 1;
  for (const JpegComponent& component : frame.components) {
    most_horizontal = std::max(most_horizontal, component.horizontal);
    most_vertical = std::max(most_vertical, component.vertical);
  }
  std::uint64_t blocks = 0;
  for (const JpegComponent& component : frame.components) {
    const std::uint64_t width = divided_up(frame.width * component.horizontal, most_horizontal);
    const std::uint64_t height = divided_up(frame.height * component.vertical, most_vertical);
    blocks += divided_up(width, 8) * divided_up(height, 8);
  }
  return blocks * (frame.progressive ? 1 : 2);
}

// The walk of a TIFF's first directory, read whole; nothing for a file that is no TIFF or whose
// first directory cannot be read.
std::optional<TiffWalk> first_directory(const ReadableFile& file) {
  const std::optional<TiffHeader> header = tiff_header(file);
  if (!header) return std::nullopt;
  TiffWalk walk(file, *header);
  if (!walk.read_first_directory()) return std::nullopt;
  return walk;
}

}  // namespace

ImageKind image_kind(std::string_view first_bytes) {
  constexpr std::array<std::string_view, 4> kTiffStarts{
      {{"II*\0", 4}, {"MM\0*", 4}, {"II+\0", 4}, {"MM\0+", 4}}};
  if (first_bytes.substr(0, 3) == "\xFF\xD8\xFF") return ImageKind::kJpeg;
  for (const std::string_view start : kTiffStarts) {
    if (first_bytes.substr(0, 4) == start) return ImageKind::kTiff;
  }
  return ImageKind::kOther;
}

TiffFirstImage tiff_first_image(const ReadableFile& file) {
  const std::optional<TiffHeader> header = tiff_header(file);
  if (!header) return {};
  return TiffWalk(file, *header).first_image();
}

std::optional<TiffOrientation> tiff_orientation(const ReadableFile& file) {
  const std::optional<TiffWalk> walk = first_directory(file);
  return walk ? walk->orientation() : std::nullopt;
}

std::optional<TiffSamples> tiff_samples(const ReadableFile& file) {
  const std::optional<TiffWalk> walk = first_directory(file);
  if (!walk) return std::nullopt;
  return walk->samples();
}

JpegLayout jpeg_layout(const ReadableFile& file, unsigned scan_limit) {
  JpegLayout layout{0, file.size(), {}};
  FileStream in(file);
  if (in.next() != 0xFF || in.next() != kStartOfImage) return layout;
  JpegFrame frame;
  bool counting = true;
  // Whether the data of a scan being counted comes, and where it began.
  bool in_scan_data = false;
  std::uint64_t scan_data = 0;
  for (int marker = next_marker(in); marker >= 0; marker = next_marker(in)) {
    if (in_scan_data && !is_restart(marker)) {
      // The marker's two bytes are not the scan's.
      layout.claim.data_bytes += in.position() - 2 - scan_data;
      in_scan_data = false;
    }
    if (marker == kEndOfImage) {
      layout.end = in.position();
      break;
    }
    if (stands_alone(marker)) continue;
    const auto start = segment_start(in, is_start_of_frame(marker) ? kMostFrameHeader : 1);
    if (!start) break;
    if (is_start_of_frame(marker)) {
      frame = read_frame(marker, *start);
      layout.claim = {frame.width, frame.height, layout.claim.data_bytes, least_bits(frame) / 8};
    } else if (marker == kStartOfScan && counting) {
      ++layout.scans;
      scan_data = in.position();
      in_scan_data = true;
      // After a first scan that holds every component the decoder takes no other.
      counting = frame.progressive || start->empty() || (*start)[0] < frame.component_count;
      if (layout.scans > scan_limit) break;
    }
  }
  // A scan the file ends in.
  if (in_scan_data) layout.claim.data_bytes += in.position() - scan_data;
  return layout;
}
