#include "planes/image_structure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using file_system::ReadableFile;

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

  // Whether every byte of the file has been taken.
  bool at_end() { return position_ == filled_ && !fill(); }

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

// A marker libjpeg takes where a segment may begin: a frame of the processes it decodes (baseline,
// extended, progressive, arithmetic-coded), its tables, a scan, a restart interval, the end of
// the image, an application segment, a comment, or the temporary marker 0x01. Any other it
// refuses (another process, a second start of image, a reserved marker).
bool libjpeg_takes(int marker) {
  constexpr std::array<int, 14> kTaken = {
      0xC0, 0xC1, 0xC2, 0xC9, 0xCA,  // Frames.
      0xC4, 0xCC, 0xDB, 0xDD,        // Tables, the restart interval.
      0xD9, 0xDA, 0xDC, 0xFE, 0x01,  // The end, a scan, the number of lines, a comment, TEM.
  };
  const bool application_segment = marker >= 0xE0 && marker <= 0xEF;
  return application_segment || std::find(kTaken.begin(), kTaken.end(), marker) != kTaken.end();
}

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

// The code of the next marker outside a scan's data, where one is to follow the segment before
// at once, after fill bytes at most; `sound` turns false where other bytes come first, or the
// marker is one libjpeg refuses.
int next_segment_marker(FileStream& in, bool& sound) {
  const int byte = in.next();
  if (byte < 0) return -1;
  if (byte != 0xFF) {
    sound = false;
    return next_marker(in);
  }
  int code = in.next();
  while (code == 0xFF) code = in.next();
  if (code < 0) return -1;
  if (code == 0x00 || is_restart(code)) {
    sound = false;
    return next_marker(in);
  }
  if (!libjpeg_takes(code)) sound = false;
  return code;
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

// The 8 × 8 blocks of every component of a whole image of this frame.
std::uint64_t component_blocks(const JpegFrame& frame) {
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
  return blocks;
}

// The fewest bits the data of a whole image of this frame takes: every block of every component
// needs its DC value at least once, in a Huffman-coded sequential scan a code for it and one to
// end the block, in a progressive one a code in a DC scan. Arithmetic coding and lossless frames
// can take less than a bit a block, and are bound by nothing here.
std::uint64_t least_bits(const JpegFrame& frame) {
  if (!frame.huffman) return 0;
  return component_blocks(frame) * (frame.progressive ? 1 : 2);
}

// A block's 64 coefficients of 2 bytes, which a decoder keeps for the whole image where it takes
// more than one scan.
constexpr std::uint64_t kCoefficientBytesPerBlock = 64 * 2;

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

namespace {

// The whole number of `count` bytes at `at`, most significant first or last.
std::uint64_t number_at(std::string_view bytes, std::size_t at, std::size_t count,
                        bool most_significant_first) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t byte = most_significant_first ? at + i : at + count - 1 - i;
    value = (value << 8) | static_cast<unsigned char>(bytes[byte]);
  }
  return value;
}

// The signature, then the IHDR chunk: its length and type, the width and height it opens with,
// each 4 bytes, most significant first, and the bits of a sample.
std::optional<PixelSize> png_size(std::string_view bytes) {
  constexpr std::string_view kStart("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  if (bytes.size() < 25 || bytes.substr(0, kStart.size()) != kStart) return std::nullopt;
  return PixelSize{number_at(bytes, 16, 4, true), number_at(bytes, 20, 4, true),
                   static_cast<unsigned char>(bytes[24])};
}

// "BM", then the header of the bitmap's own size at 14: 12 bytes (16-bit width and height at 18
// and 20) or more (32-bit ones at 18 and 22; the height negative where rows go downwards).
std::optional<PixelSize> bmp_size(std::string_view bytes) {
  if (bytes.size() < 26 || bytes.substr(0, 2) != "BM") return std::nullopt;
  if (number_at(bytes, 14, 4, false) == 12) {
    return PixelSize{number_at(bytes, 18, 2, false), number_at(bytes, 20, 2, false)};
  }
  const auto height = static_cast<std::int32_t>(number_at(bytes, 22, 4, false));
  return PixelSize{
      number_at(bytes, 18, 4, false),
      static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height)};
}

// "RIFF", its size, "WEBP", then the first chunk: VP8X with the canvas's width and height less
// one in 3 bytes each at 24 and 27; VP8L with them in 14 bits each from byte 21; or VP8 with them
// in the low 14 bits of 2 bytes each at 26 and 28.
std::optional<PixelSize> webp_size(std::string_view bytes) {
  if (bytes.size() < 30 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WEBP") {
    return std::nullopt;
  }
  const std::string_view chunk = bytes.substr(12, 4);
  if (chunk == "VP8X") {
    return PixelSize{number_at(bytes, 24, 3, false) + 1, number_at(bytes, 27, 3, false) + 1};
  }
  if (chunk == "VP8L") {
    const std::uint64_t sides = number_at(bytes, 21, 4, false);
    return PixelSize{(sides & 0x3fff) + 1, ((sides >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8 ") {
    return PixelSize{number_at(bytes, 26, 2, false) & 0x3fff,
                     number_at(bytes, 28, 2, false) & 0x3fff};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PixelSize> other_image_size(std::string_view first_bytes) {
  for (const auto size_of : {png_size, bmp_size, webp_size}) {
    if (const std::optional<PixelSize> size = size_of(first_bytes)) return size;
  }
  return std::nullopt;
}

JpegLayout jpeg_layout(const ReadableFile& file, unsigned scan_limit) {
  JpegLayout layout{0, file.size(), false, {}, 0, false};
  FileStream in(file);
  if (in.next() != 0xFF || in.next() != kStartOfImage) return layout;
  JpegFrame frame;
  bool counting = true;
  // Whether every marker outside the scans' data came where one may, right after the one before.
  bool sound = true;
  // Whether the data of a scan being counted comes, and where it began.
  bool in_scan_data = false;
  std::uint64_t scan_data = 0;
  for (;;) {
    const int marker = in_scan_data ? next_marker(in) : next_segment_marker(in, sound);
    if (marker < 0) break;
    if (in_scan_data && !is_restart(marker)) {
      // The marker's two bytes are not the scan's.
      layout.claim.data_bytes += in.position() - 2 - scan_data;
      in_scan_data = false;
    }
    if (marker == kEndOfImage) {
      layout.end = in.position();
      layout.ends_in_file = true;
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
  layout.cut_before_its_data =
      sound && !layout.ends_in_file && layout.claim.data_bytes == 0 && in.at_end();
  if (layout.scans > 1) {
    layout.coefficient_bytes =
        saturated_product(component_blocks(frame), kCoefficientBytesPerBlock);
  }
  return layout;
}
