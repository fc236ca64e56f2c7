#include "planes/image_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <type_traits>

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

// Whether the library reads the file `name` as an image of a kind it knows, from its first bytes,
// read by the library as far as its readers' signatures go, and no further.
bool library_knows_kind(const std::string& name) { return cv::haveImageReader(name); }

Failure claim_refused(const ImageClaim& claim) {
  return Failure::because("refused: " + std::to_string(claim.data_bytes) +
                          " bytes of image data cannot hold the " + std::to_string(claim.width) +
                          " \u00d7 " + std::to_string(claim.height) + " pixels its header claims");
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
  check_kind_ = kind == ImageKind::kOther;
  const std::vector<ByteRange> parts = parts_to_copy(kind);
  if (failure_) return;
  if (kind == ImageKind::kTiff) {
    turned_ = tiff_orientation(file_);
    if (turned_ && (turned_->value < 2 || turned_->value > 8)) turned_.reset();
  }
  const std::uint64_t size = parts.empty() ? 0 : parts.back().end();
  const bool own_file_first =
      file_system::kMappedFilesKeepTheirSize && !turned_ && file_.library_name();
  if (own_file_first || (!copy_into(std::make_unique<file_system::MemoryFile>(size), parts) &&
                         !copy_into(std::make_unique<ScratchFile>(size), parts))) {
    lend_own_name();
  }
}

std::vector<ByteRange> ImageSource::parts_to_copy(ImageKind kind) {
  switch (kind) {
    case ImageKind::kTiff: {
      TiffFirstImage image = tiff_first_image(file_);
      if (image.claim.data_bytes >= image.claim.least_data_bytes) return std::move(image.parts);
      failure_ = claim_refused(image.claim);
      return {};
    }
    case ImageKind::kJpeg: {
      const JpegLayout layout = jpeg_layout(file_, kMostJpegScans);
      if (layout.scans > kMostJpegScans) {
        failure_ = Failure::because("refused: more than " + std::to_string(kMostJpegScans) +
                                    " scans, which no JPEG encoder writes");
      } else if (layout.claim.data_bytes < layout.claim.least_data_bytes / kLeastDataShare) {
        failure_ = claim_refused(layout.claim);
      } else {
        return {{0, layout.end}};
      }
      return {};
    }
    case ImageKind::kOther:
      break;
  }
  return {{0, file_.size()}};
}

template <typename Copy>
bool ImageSource::copy_into(std::unique_ptr<Copy> copy, const std::vector<ByteRange>& parts) {
  copy_error_ = copy->failure().error_number;
  if (copy->failure()) return false;
  const Sink write = [this, &copy](std::uint64_t offset, const char* bytes, std::size_t count) {
    return copy_error_ = copy->write_at(offset, bytes, count);
  };
  if (check_kind_) {
    if (write(0, first_bytes_.data(), first_bytes_.size()) != 0) return false;
    if (!library_knows_kind(copy->name())) {
      failure_ = Failure::because("not a decodable image");
      return true;
    }
  }
  if (const int error_number = copy_parts(file_, parts, write)) {
    // A copy that could not take the bytes gives way to the next road; a file that could not be
    // read fails on every road.
    if (copy_error_ != 0) return false;
    failure_ = Failure::because(error_number);
    return true;
  }
  if (turned_ && write(turned_->at, turned_->upright.data(), turned_->upright.size()) != 0) {
    return false;
  }
  if constexpr (std::is_same_v<Copy, ScratchFile>) {
    if ((copy_error_ = copy->close())) return false;
    scratch_copy_ = std::move(copy);
    library_name_ = scratch_copy_->name();
  } else {
    memory_copy_ = std::move(copy);
    library_name_ = memory_copy_->name();
  }
  return true;
}

void ImageSource::lend_own_name() {
  if (turned_) {
    // The library turns the file as its tag says, as planesplit turns a copy, but for a TIFF in
    // tiles that it mirrors left and right: it mirrors each tile in its own place.
    const bool mirrored =
        turned_->value == 2 || turned_->value == 3 || turned_->value == 6 || turned_->value == 7;
    if (turned_->tiled && mirrored) {
      failure_ =
          Failure::because("no copy could be written to turn its tiles as its Orientation says: " +
                           file_system::error_text(copy_error_));
      return;
    }
    turned_.reset();
  }
  const std::optional<std::string> name = file_.library_name();
  if (!name) {
    failure_ = Failure::because("the image library cannot open a file of this name here");
    return;
  }
  if (check_kind_ && !library_knows_kind(*name)) {
    failure_ = Failure::because("not a decodable image");
    return;
  }
  library_name_ = *name;
}
