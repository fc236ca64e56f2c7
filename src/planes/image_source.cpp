#include "planes/image_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <opencv2/imgcodecs.hpp>

namespace {

// Enough of a file's start for the image library to tell every kind it reads.
constexpr std::size_t kSignatureBytes = 4096;

// Where one piece of the copy goes; 0, or errno.
using Sink = std::function<int(std::uint64_t offset, const char* bytes, std::size_t count)>;

bool all_zeros(const char* bytes, std::size_t count) {
  return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Copies `parts` of `file` to `sink`, a piece at a time through memory of its own, leaving out
// pieces of zeros, which the copy holds already. A part that the file no longer reaches is left
// as zeros too. 0, or errno.
int copy_parts(const file_system::ReadableFile& file, const std::vector<ByteRange>& parts,
               const Sink& sink) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  const auto piece = std::make_unique<char[]>(kPiece);
  for (const ByteRange& part : parts) {
    for (std::uint64_t at = part.at; at < part.end();) {
      std::size_t got = 0;
      const auto wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, part.end() - at));
      if (const int error_number = file.read_at(at, piece.get(), wanted, got)) return error_number;
      if (got == 0) break;
      if (!all_zeros(piece.get(), got)) {
        if (const int error_number = sink(at, piece.get(), got)) return error_number;
      }
      at += got;
    }
  }
  return 0;
}

// What a failure to hold the copy's bytes says.
Failure copy_failure(int error_number) {
  // A file in memory that cannot grow has met the memory's end.
  if (error_number == ENOSPC || error_number == ENOMEM) return Failure::because("out of memory");
  return Failure::because(error_number);
}

}  // namespace

ImageSource::ImageSource(const std::string& image_name) : file_(image_name) {
  if ((failure_ = file_.failure())) return;
  first_bytes_.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(kSignatureBytes, file_.size())));
  std::size_t got = 0;
  if (const int error_number = file_.read_at(0, first_bytes_.data(), first_bytes_.size(), got)) {
    failure_ = Failure::because(error_number);
    return;
  }
  first_bytes_.resize(got);
  const ImageKind kind = image_kind(first_bytes_);
  const std::vector<ByteRange> parts = parts_to_copy(kind);
  if (failure_) return;
  if ((library_name_ = file_.mappable_name())) return;
  if (!copy_into_memory_file(parts, kind == ImageKind::kOther)) copy_into_memory(parts);
}

std::vector<ByteRange> ImageSource::parts_to_copy(ImageKind kind) {
  switch (kind) {
    case ImageKind::kTiff:
      return tiff_first_image_parts(file_);
    case ImageKind::kJpeg: {
      const JpegLayout layout = jpeg_layout(file_, kMostJpegScans);
      if (layout.scans <= kMostJpegScans) return {{0, layout.end}};
      failure_ = Failure::because("refused: more than " + std::to_string(kMostJpegScans) +
                                  " scans, which no JPEG encoder writes");
      return {};
    }
    case ImageKind::kOther:
      break;
  }
  return {{0, file_.size()}};
}

bool ImageSource::copy_into_memory_file(const std::vector<ByteRange>& parts, bool check_kind) {
  auto copy = std::make_unique<file_system::MemoryFile>(parts.empty() ? 0 : parts.back().end());
  if (copy->failure()) return false;
  const Sink write = [&copy](std::uint64_t offset, const char* bytes, std::size_t count) {
    return copy->write_at(offset, bytes, count);
  };
  if (check_kind) {
    if (const int error_number = write(0, first_bytes_.data(), first_bytes_.size())) {
      failure_ = copy_failure(error_number);
      return true;
    }
    // Read by the library as far as its readers' signatures go, and no further.
    if (!cv::haveImageReader(copy->name())) {
      failure_ = Failure::because("not a decodable image");
      return true;
    }
  }
  if (const int error_number = copy_parts(file_, parts, write)) {
    failure_ = copy_failure(error_number);
    return true;
  }
  library_name_ = copy->name();
  copy_ = std::move(copy);
  return true;
}

void ImageSource::copy_into_memory(const std::vector<ByteRange>& parts) {
  const std::uint64_t end = parts.empty() ? 0 : parts.back().end();
  if (end > kMostBytesInMemory) {
    failure_ = Failure::because("refused: its data runs to " + std::to_string(end) +
                                " bytes, past the " + std::to_string(kMostBytesInMemory) +
                                " the image library decodes from memory");
    return;
  }
  const auto count = static_cast<std::size_t>(end);
  try {
    bytes_.reset(new char[count]());
  } catch (const std::bad_alloc&) {
    failure_ = Failure::because("out of memory");
    return;
  }
  const Sink keep = [this](std::uint64_t offset, const char* bytes, std::size_t size) {
    std::memcpy(bytes_.get() + offset, bytes, size);
    return 0;
  };
  if (const int error_number = copy_parts(file_, parts, keep)) {
    failure_ = Failure::because(error_number);
    return;
  }
  byte_count_ = count;
}
