#include "planes/image_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string_view>
#include <type_traits>

namespace {

// Enough of a file's start for the image library to tell every kind it reads.
constexpr std::size_t kSignatureBytes = 4096;

bool all_zeros(const char* bytes, std::size_t count) {
  return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Copies `parts` of `file` to `sink`, a piece at a time through memory of its own, leaving out
// pieces of zeros, which the copy holds already. A part that the file no longer reaches is left
// out: the file has changed, and the copy is not used. 0, or errno.
template <typename Sink>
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

// Why the library told no kind for `name`: it could not open the file, or the file is of no kind
// it reads.
Failure kind_unknown(const std::string& name) {
  if (const int shortage = descriptor_shortage_opening(name)) return Failure::because(shortage);
  return Failure::because("not a decodable image");
}

Failure claim_refused(const ImageClaim& claim) {
  return Failure::because("refused: " + std::to_string(claim.data_bytes) +
                          " bytes of image data cannot hold the " + std::to_string(claim.width) +
                          " \u00d7 " + std::to_string(claim.height) + " pixels its header claims");
}

// A JPEG that ends before any of its image data is a photograph cut short, not one built to cost:
// where it ends tells the user more than its claim would, and its decoder would make up every
// pixel.
Failure cut_inside_its_headers(std::uint64_t size) {
  return Failure::because("cut short: the file ends at byte " + std::to_string(size) +
                          ", inside its headers, before any of its image data");
}

}  // namespace

int descriptor_shortage_opening(const std::string& library_name) {
  const file_system::ReadableFile again(library_name);
  const int now = again.failure().error_number;
  return now == EMFILE || now == ENFILE ? now : 0;
}

// OpenCV's own reading of its configuration, which it does not declare in an installed header:
// the pixel limit is then read exactly as the library reads it when it decodes.
namespace cv::utils {
std::size_t getConfigurationParameterSizeT(const char* name, std::size_t default_value);
}  // namespace cv::utils

namespace {

// The image library's limits on the images it decodes, read from the environment as it reads
// them, with its defaults: it checks an image's size against them once it has opened the file
// and read its header.
struct PixelLimits {
  std::uint64_t width = std::uint64_t{1} << 20, height = std::uint64_t{1} << 20;
  std::uint64_t pixels = std::uint64_t{1} << 30;
};

// A value the library cannot read ends the program when the library is loaded, before main, so
// every value read here is one the library reads too.
PixelLimits library_pixel_limits() {
  PixelLimits limits;
  limits.width =
      cv::utils::getConfigurationParameterSizeT("OPENCV_IO_MAX_IMAGE_WIDTH", limits.width);
  limits.height =
      cv::utils::getConfigurationParameterSizeT("OPENCV_IO_MAX_IMAGE_HEIGHT", limits.height);
  limits.pixels =
      cv::utils::getConfigurationParameterSizeT("OPENCV_IO_MAX_IMAGE_PIXELS", limits.pixels);
  return limits;
}

// Why the image library would refuse an image of `width` x `height` pixels; nothing where it
// would not, or where the header says nothing of them.
Failure over_pixel_limit(std::uint64_t width, std::uint64_t height) {
  static const PixelLimits limits = library_pixel_limits();
  if (width == 0 || height == 0) return {};
  const std::string refused = "refused: its " + std::to_string(width) + " \u00d7 " +
                              std::to_string(height) + " pixels are more than the ";
  if (width > limits.width) {
    return Failure::because(refused + std::to_string(limits.width) +
                            " a row the image library takes (OPENCV_IO_MAX_IMAGE_WIDTH)");
  }
  if (height > limits.height) {
    return Failure::because(refused + std::to_string(limits.height) +
                            " rows the image library takes (OPENCV_IO_MAX_IMAGE_HEIGHT)");
  }
  if (saturated_product(width, height) > limits.pixels) {
    return Failure::because(refused + std::to_string(limits.pixels) +
                            " the image library takes (OPENCV_IO_MAX_IMAGE_PIXELS)");
  }
  return {};
}

}  // namespace

ImageSource::ImageSource(const std::string& image_name) : file_(image_name) {
  if ((failure_ = file_.failure())) return;
  std::array<char, kKindBytes> start{};
  std::size_t got = 0;
  if (const int error_number = file_.read_at(0, start.data(), start.size(), got)) {
    failure_ = Failure::because(error_number);
    return;
  }
  kind_ = image_kind(std::string_view(start.data(), got));
  switch (kind_) {
    case ImageKind::kTiff:
      weigh_tiff();
      break;
    case ImageKind::kJpeg:
      weigh_jpeg();
      break;
    case ImageKind::kOther:
      check_kind_ = true;
      parts_to_copy_ = {{0, file_.size()}};
      break;
  }
  // Of another kind only a PNG's, a BMP's or a WebP's header is read, and its copy counted: most
  // such files are no image at all, and the library refuses them from their first bytes, before
  // the rest is copied; a PNG named like a JPEG is a photograph saved under the wrong name.
  if (kind_ == ImageKind::kOther) {
    if (const auto size = other_image_size(std::string_view(start.data(), got))) {
      cost_ = {size->width, size->height, file_.size(), 0, true};
      cost_.sample_bits = size->bits;
    }
    return;
  }
  for (const ByteRange& part : parts_to_copy_) {
    cost_.copy_bytes = saturated_sum(cost_.copy_bytes, part.length);
  }
}

void ImageSource::weigh_tiff() {
  TiffFirstImage image = tiff_first_image(file_);
  parts_to_copy_ = std::move(image.parts);
  // A directory libtiff cannot read fails alike when the library reads it, in its own words.
  if (!image.read) return;
  tiff_samples_ = image.samples;
  tiff_directory_messages_ = std::move(image.directory_messages);
  if (image.claim.data_bytes < image.claim.least_data_bytes) {
    failure_ = claim_refused(image.claim);
    return;
  }
  if ((failure_ = over_pixel_limit(image.width, image.height))) return;
  cost_.width = image.width;
  cost_.height = image.height;
  cost_.block_buffer_bytes = image.block_buffer_bytes;
  if (!image.orientation || image.orientation->value < 2 || image.orientation->value > 8) return;
  cost_.may_be_turned = true;
  if (!image.orientation->in_image_data) {
    turned_ = std::move(image.orientation);
  } else if (image.orientation->library_turns_wrongly()) {
    // Rewriting the tag would change the pixels; leaving it, the library would turn them wrongly.
    failure_ = Failure::because(
        "refused: its Orientation lies inside its image data, where it cannot be set aside, and "
        "the image library would mirror its tiles each in its own place");
  }
}

void ImageSource::weigh_jpeg() {
  const JpegLayout layout = jpeg_layout(file_, kMostJpegScans);
  if (layout.scans > kMostJpegScans) {
    failure_ = Failure::because("refused: more than " + std::to_string(kMostJpegScans) +
                                " scans, which no JPEG encoder writes");
  } else if (layout.cut_before_its_data) {
    failure_ = cut_inside_its_headers(file_.size());
  } else if (layout.claim.data_bytes < layout.claim.least_data_bytes / kLeastDataShare) {
    failure_ = claim_refused(layout.claim);
  } else if (!(failure_ = over_pixel_limit(layout.claim.width, layout.claim.height))) {
    parts_to_copy_ = {{0, layout.end}};
    // The library turns it as its EXIF orientation, which is not read here, may say.
    cost_ = {layout.claim.width, layout.claim.height, 0, layout.coefficient_bytes, true};
  }
}

void ImageSource::lend_to_library() {
  if (failure_) return;
  const bool own_file_first =
      file_system::kMappedFilesKeepTheirSize && !turned_ && file_.library_name();
  if (own_file_first) return lend_own_name();
  // A TIFF as large as the file, so that libtiff finds the size it works missing strip sizes out
  // from; anything else no larger than what decoding reads.
  const std::uint64_t size = kind_ == ImageKind::kTiff || parts_to_copy_.empty()
                                 ? file_.size()
                                 : parts_to_copy_.back().end();
  if (!copy_into(std::make_unique<file_system::MemoryFile>(size)) &&
      !copy_into(std::make_unique<ScratchFile>(size))) {
    lend_own_name();
  }
}

template <typename Copy>
bool ImageSource::copy_into(std::unique_ptr<Copy> copy) {
  copy_error_ = copy->failure().error_number;
  if (copy->failure()) return false;
  const Sink write = [this, &copy](std::uint64_t offset, const char* bytes, std::size_t count) {
    return copy_error_ = copy->write_at(offset, bytes, count);
  };
  if (check_kind_ && !copy_kind_checked(*copy, write)) return copy_error_ == 0;
  if (const int error_number = copy_parts(file_, parts_to_copy_, write)) {
    // A copy that could not take the bytes gives way to the next road; a file that could not be
    // read fails on every road.
    if (copy_error_ != 0) return false;
    failure_ = Failure::because(error_number);
    return true;
  }
  if (turned_ && write(turned_->at, turned_->upright.data(), turned_->upright.size()) != 0) {
    return false;
  }
  // A copy taken piece by piece is the file's only where nothing changed it meanwhile.
  if (file_.changed_since_opened()) {
    failure_ = Failure::because("changed while it was read");
    return true;
  }
  if constexpr (std::is_same_v<Copy, ScratchFile>) {
    if ((copy_error_ = copy->close())) return false;
    scratch_copy_ = std::move(copy);
    library_name_ = scratch_copy_->name();
  } else {
    memory_copy_ = std::move(copy);
    library_name_ = memory_copy_->name();
  }
  copied_ = true;
  return true;
}

template <typename Copy>
bool ImageSource::copy_kind_checked(const Copy& copy, const Sink& write) {
  std::array<char, kSignatureBytes> start{};
  std::size_t got = 0;
  if (const int error_number = file_.read_at(0, start.data(), start.size(), got)) {
    failure_ = Failure::because(error_number);
    return false;
  }
  if (write(0, start.data(), got) != 0) return false;
  if (!library_knows_kind(copy.name())) {
    failure_ = kind_unknown(copy.name());
    return false;
  }
  return true;
}

void ImageSource::lend_own_name() {
  if (turned_) {
    // The library turns the file as its tag says, as planesplit turns a copy, but not every one.
    if (turned_->library_turns_wrongly()) {
      failure_ =
          Failure::because("no copy could be written to turn its tiles as its Orientation says: " +
                           file_system::error_text(copy_error_));
      return;
    }
    turned_.reset();
  }
  const std::optional<std::string> name =
      file_.descriptor_name() ? file_.descriptor_name() : file_.library_name();
  if (!name) {
    failure_ = Failure::because("the image library cannot open a file of this name here");
    return;
  }
  if (check_kind_ && !library_knows_kind(*name)) {
    failure_ = kind_unknown(*name);
    return;
  }
  library_name_ = *name;
}
