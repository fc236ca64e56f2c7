#include "planes/tiff_reading.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

namespace {

using file_system::ReadableFile;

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

// Parts closer than this are read as one; more parts than kMostParts are read as one stretch,
// from the first to the last.
constexpr std::uint64_t kJoiningGap = std::uint64_t{1} << 16;
constexpr std::size_t kMostParts = std::size_t{1} << 16;

void sort_by_place(std::vector<ByteRange>& parts) {
  std::sort(parts.begin(), parts.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.at < b.at; });
}

// The bytes of the file that `parts` cover, each counted once: strips may share their bytes.
std::uint64_t bytes_covered(std::vector<ByteRange> parts) {
  sort_by_place(parts);
  std::uint64_t covered = 0, end = 0;
  for (const ByteRange& part : parts) {
    if (part.end() > end) covered += part.end() - std::max(part.at, end);
    end = std::max(end, part.end());
  }
  return covered;
}

std::vector<ByteRange> joined(std::vector<ByteRange> parts) {
  sort_by_place(parts);
  if (parts.size() > kMostParts) {
    std::uint64_t end = 0;
    for (const ByteRange& part : parts) end = std::max(end, part.end());
    return {{parts.front().at, end - parts.front().at}};
  }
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

// libtiff's view of the file: this program's reads of it, each recorded as it is served.
struct ReadsOfFile {
  const ReadableFile& file;
  std::uint64_t position = 0;
  std::vector<ByteRange> served;
  // What libtiff said meanwhile: the formats of its errors and warnings, each once, and its first
  // error and last warning as it worded them.
  std::vector<std::string> message_formats;
  std::string first_error, last_warning;
};

ReadsOfFile& reads_of(thandle_t handle) { return *static_cast<ReadsOfFile*>(handle); }

tmsize_t read_file(thandle_t handle, void* into, tmsize_t count) {
  ReadsOfFile& reads = reads_of(handle);
  std::size_t got = 0;
  if (count < 0 || reads.file.read_at(reads.position, static_cast<char*>(into),
                                      static_cast<std::size_t>(count), got) != 0) {
    return -1;
  }
  if (got > 0) reads.served.push_back({reads.position, got});
  reads.position += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t refuse_writing(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_in_file(thandle_t handle, toff_t offset, int whence) {
  ReadsOfFile& reads = reads_of(handle);
  switch (whence) {
    case SEEK_SET:
      reads.position = offset;
      break;
    case SEEK_CUR:
      reads.position = saturated_sum(reads.position, offset);
      break;
    case SEEK_END:
      reads.position = saturated_sum(reads.file.size(), offset);
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  return reads.position;
}

int close_nothing(thandle_t) { return 0; }

toff_t size_of_file(thandle_t handle) { return reads_of(handle).file.size(); }

int map_nothing(thandle_t, void**, toff_t*) { return 0; }

void unmap_nothing(thandle_t, void*, toff_t) {}

// libtiff's warnings and errors, which the image library tells in its own way when it reads the
// same file, go no further; what they say is kept in `reads`.
void keep_message(ReadsOfFile& reads, std::string* worded, const char* format, va_list arguments) {
  try {
    std::vector<std::string>& formats = reads.message_formats;
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
      formats.emplace_back(format);
    }
    if (worded == nullptr) return;
    char line[256];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    if (length > 0) worded->assign(line, std::min<std::size_t>(length, sizeof line - 1));
  } catch (const std::bad_alloc&) {
  }
}
int keep_error(TIFF*, void* reads, const char*, const char* format, va_list arguments) {
  ReadsOfFile& kept = reads_of(reads);
  keep_message(kept, kept.first_error.empty() ? &kept.first_error : nullptr, format, arguments);
  return 1;
}
int keep_warning(TIFF*, void* reads, const char*, const char* format, va_list arguments) {
  // The last: a codec's word on why it gives up comes after its word on what it met.
  keep_message(reads_of(reads), &reads_of(reads).last_warning, format, arguments);
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using OpenTiff = std::unique_ptr<TIFF, TiffCloser>;

OpenTiff open_quietly(ReadsOfFile& reads) {
  const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &reads);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), keep_warning, &reads);
  // "m": read through the procedures above, never through a map of the file.
  return OpenTiff(TIFFClientOpenExt("image", "rm", &reads, read_file, refuse_writing, seek_in_file,
                                    close_nothing, size_of_file, map_nothing, unmap_nothing,
                                    options.get()));
}

template <typename Value>
std::optional<std::uint64_t> field(TIFF* tiff, ttag_t tag) {
  Value value{};
  if (TIFFGetField(tiff, tag, &value) != 1) return std::nullopt;
  return value;
}

template <typename Value>
std::uint64_t field_or_default(TIFF* tiff, ttag_t tag) {
  Value value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

// The bytes one value of each TIFF field type takes, by the type's number, for the types of
// whole numbers libtiff takes an Orientation in: BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG, LONG8
// and SLONG8. 0 for any other type.
std::uint64_t whole_number_size(std::uint64_t type) {
  constexpr std::array<std::uint8_t, 18> kSizes{0, 1, 0, 2, 4, 0, 1, 0, 2,
                                                4, 0, 0, 0, 0, 0, 0, 8, 8};
  return type < kSizes.size() ? kSizes[type] : 0;
}

// Where the first directory, which libtiff has read, holds its first Orientation entry's value,
// the one libtiff takes; nothing where it cannot be found.
std::optional<std::uint64_t> orientation_value_at(TIFF* tiff, const ReadableFile& file,
                                                  std::uint64_t& size) {
  const bool big_tiff = TIFFIsBigTIFF(tiff) != 0, big_endian = TIFFIsBigEndian(tiff) != 0;
  const std::uint64_t offset_size = big_tiff ? 8 : 4, count_size = big_tiff ? 8 : 2;
  const std::uint64_t entry_size = big_tiff ? 20 : 12;
  const auto number = [&](const unsigned char* bytes, std::uint64_t length) {
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
      value = value << 8 | bytes[big_endian ? i : length - 1 - i];
    }
    return value;
  };
  std::array<unsigned char, 20> bytes{};
  std::size_t got = 0;
  const std::uint64_t directory = TIFFCurrentDirOffset(tiff);
  if (file.read_at(directory, reinterpret_cast<char*>(bytes.data()), count_size, got) != 0 ||
      got != count_size) {
    return std::nullopt;
  }
  const std::uint64_t entries = number(bytes.data(), count_size);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = directory + count_size + i * entry_size;
    if (file.read_at(at, reinterpret_cast<char*>(bytes.data()), entry_size, got) != 0 ||
        got != entry_size) {
      return std::nullopt;
    }
    if (number(bytes.data(), 2) != TIFFTAG_ORIENTATION) continue;
    size = whole_number_size(number(bytes.data() + 2, 2));
    if (size == 0) return std::nullopt;
    const std::uint64_t value_field = at + 4 + offset_size;
    // A value wider than the entry's field stands where the field points.
    return size <= offset_size ? value_field : number(bytes.data() + 4 + offset_size, offset_size);
  }
  return std::nullopt;
}

std::optional<TiffOrientation> orientation(TIFF* tiff, const ReadableFile& file) {
  const std::optional<std::uint64_t> value = field<std::uint16_t>(tiff, TIFFTAG_ORIENTATION);
  if (!value) return std::nullopt;
  std::uint64_t size = 0;
  const std::optional<std::uint64_t> at = orientation_value_at(tiff, file, size);
  if (!at) return std::nullopt;
  std::string upright(size, '\0');
  upright[TIFFIsBigEndian(tiff) != 0 ? upright.size() - 1 : 0] = 1;
  return TiffOrientation{*value, *at, upright, TIFFIsTiled(tiff) != 0};
}

// The bytes of a row of `width` pixels of `samples` samples of `bits`; the largest value where
// that does not fit.
std::uint64_t row_bytes(std::uint64_t width, std::uint64_t bits, std::uint64_t samples) {
  const std::uint64_t all_bits = saturated_product(saturated_product(width, bits), samples);
  return all_bits == UINT64_MAX ? UINT64_MAX : divided_up(all_bits, 8);
}

// The bytes of one strip or tile of `image` as the image library decodes it, at the larger of
// its samples and the 4 bytes of RGBA.
std::uint64_t block_buffer_bytes(TIFF* tiff, const TiffFirstImage& image) {
  std::uint64_t width = image.width, rows = image.height;
  if (TIFFIsTiled(tiff) != 0) {
    width = field<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH).value_or(0);
    rows = field<std::uint32_t>(tiff, TIFFTAG_TILELENGTH).value_or(0);
  } else {
    rows =
        std::min<std::uint64_t>(rows, field_or_default<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP));
  }
  const std::uint64_t samples = field_or_default<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
  const std::uint64_t pixel =
      std::max<std::uint64_t>(4, samples * divided_up(image.samples.bits, 8));
  return saturated_product(saturated_product(width, rows), pixel);
}

// What the image's pixels claim, weighed against the data of `strips`, compressed by
// `compression`.
ImageClaim weighed_claim(TIFF* tiff, const TiffFirstImage& image, std::uint64_t compression,
                         std::vector<ByteRange> strips, std::uint64_t file_size) {
  ImageClaim claim{image.width, image.height, 0, 0};
  if (TIFFIsTiled(tiff) != 0) {
    const std::uint64_t tile_width = field<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH).value_or(0);
    const std::uint64_t tile_length = field<std::uint32_t>(tiff, TIFFTAG_TILELENGTH).value_or(0);
    claim.width = saturated_product(divided_up(image.width, tile_width), tile_width);
    claim.height = saturated_product(divided_up(image.height, tile_length), tile_length);
  }
  claim.data_bytes = compression == kOldStyleJpeg ? file_size : bytes_covered(std::move(strips));
  const std::uint64_t samples =
      image.samples.photometric == kYCbCr
          ? 1
          : field_or_default<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
  const bool separate = image.samples.separate_planes;
  const std::uint64_t least = saturated_product(
      saturated_product(row_bytes(claim.width, image.samples.bits, separate ? 1 : samples),
                        claim.height),
      separate ? samples : 1);
  claim.least_data_bytes = divided_up(least, most_expansion(compression));
  return claim;
}

// The strips or tiles libtiff names, as far as the file goes.
std::vector<ByteRange> strips_named(TIFF* tiff, std::uint64_t file_size) {
  std::vector<ByteRange> strips;
  const std::uint32_t count =
      TIFFIsTiled(tiff) != 0 ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = TIFFGetStrileOffset(tiff, i);
    const std::uint64_t length = TIFFGetStrileByteCount(tiff, i);
    if (at >= file_size || length == 0) continue;
    strips.push_back({at, std::min(length, file_size - at)});
  }
  return strips;
}

}  // namespace

TiffFirstImage tiff_first_image(const ReadableFile& file) {
  TiffFirstImage image;
  ReadsOfFile reads{file, 0, {}, {}, {}, {}};
  const OpenTiff tiff = open_quietly(reads);
  if (!tiff) {
    image.parts = joined(std::move(reads.served));
    return image;
  }
  image.read = true;
  image.width = field<std::uint32_t>(tiff.get(), TIFFTAG_IMAGEWIDTH).value_or(0);
  image.height = field<std::uint32_t>(tiff.get(), TIFFTAG_IMAGELENGTH).value_or(0);
  image.samples.bits = field_or_default<std::uint16_t>(tiff.get(), TIFFTAG_BITSPERSAMPLE);
  image.samples.format = field_or_default<std::uint16_t>(tiff.get(), TIFFTAG_SAMPLEFORMAT);
  image.samples.photometric = field<std::uint16_t>(tiff.get(), TIFFTAG_PHOTOMETRIC);
  image.samples.separate_planes =
      field_or_default<std::uint16_t>(tiff.get(), TIFFTAG_PLANARCONFIG) == kSeparatePlanes;
  image.orientation = orientation(tiff.get(), file);
  image.block_buffer_bytes = block_buffer_bytes(tiff.get(), image);

  std::vector<ByteRange> strips = strips_named(tiff.get(), file.size());
  if (image.orientation) {
    const ByteRange value{image.orientation->at, image.orientation->upright.size()};
    image.orientation->in_image_data =
        std::any_of(strips.begin(), strips.end(), [&value](const ByteRange& strip) {
          return strip.at < value.end() && value.at < strip.end();
        });
  }
  const std::uint64_t compression =
      field_or_default<std::uint16_t>(tiff.get(), TIFFTAG_COMPRESSION);
  image.claim = weighed_claim(tiff.get(), image, compression, strips, file.size());
  image.directory_messages = reads.message_formats;
  if (compression == kOldStyleJpeg) {
    image.parts = {{0, file.size()}};
    return image;
  }
  std::vector<ByteRange> parts = std::move(reads.served);
  parts.insert(parts.end(), strips.begin(), strips.end());
  image.parts = joined(std::move(parts));
  return image;
}

std::optional<std::string> tiff_data_fault(const ReadableFile& file) {
  ReadsOfFile reads{file, 0, {}, {}, {}, {}};
  const OpenTiff tiff = open_quietly(reads);
  if (!tiff) return reads.first_error;
  const bool tiled = TIFFIsTiled(tiff.get()) != 0;
  const tmsize_t size = tiled ? TIFFTileSize(tiff.get()) : TIFFStripSize(tiff.get());
  const std::uint32_t count =
      tiled ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get());
  if (size <= 0) return reads.first_error;
  std::vector<unsigned char> block;
  try {
    block.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  // What libtiff said of the directory may be why a strip fails (a JPEG stream's header it could
  // not read, of an old-style JPEG), where the strip's own is only a warning.
  const std::string directory_error = reads.first_error;
  for (std::uint32_t i = 0; i < count; ++i) {
    // What libtiff says of this one alone, which the others' messages would hide.
    reads.first_error.clear();
    reads.last_warning.clear();
    const tmsize_t got = tiled ? TIFFReadEncodedTile(tiff.get(), i, block.data(), size)
                               : TIFFReadEncodedStrip(tiff.get(), i, block.data(), size);
    if (got >= 0) continue;
    if (!reads.first_error.empty()) return reads.first_error;
    return directory_error.empty() ? reads.last_warning : directory_error;
  }
  return std::nullopt;
}
