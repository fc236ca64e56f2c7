#include "planes/image_source.h"

#include <new>

#include "planes/image_structure.h"

namespace {

// "3.1 GB" for a message.
std::string gigabytes(std::uint64_t bytes) {
  const auto tenths = static_cast<unsigned long long>(bytes / 100'000'000);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

}  // namespace

ImageSource::ImageSource(const std::string& image_name) : file_(image_name) {
  if (failure_ = file_.failure(); !failure_.empty()) return;
  char first[kKindBytes];
  std::size_t got = 0;
  if (const int error_number = file_.read_at(0, first, sizeof first, got); error_number != 0) {
    failure_ = file_system::error_text(error_number);
    return;
  }
  const ImageKind kind = image_kind(std::string_view(first, got));
  if (kind == ImageKind::kTiff) {
    read_into_memory(tiff_first_image_end(file_));
    return;
  }
  if (kind == ImageKind::kJpeg && jpeg_scans(file_, kMostJpegScans) > kMostJpegScans) {
    failure_ = "refused: more than " + std::to_string(kMostJpegScans) +
               " scans, which no JPEG encoder writes";
    return;
  }
  library_name_ = file_.shared_name();
  if (!library_name_) read_into_memory(file_.size());
}

void ImageSource::read_into_memory(std::uint64_t end) {
  if (end > kMostBytesInMemory) {
    failure_ = "refused: its data runs to " + gigabytes(end) +
               ", past the 2.1 GB the image library decodes from memory";
    return;
  }
  const auto count = static_cast<std::size_t>(end);
  try {
    bytes_.reset(new char[count]);
  } catch (const std::bad_alloc&) {
    failure_ = "out of memory";
    return;
  }
  if (const int error_number = file_.read_at(0, bytes_.get(), count, byte_count_);
      error_number != 0) {
    failure_ = file_system::error_text(error_number);
  }
}
