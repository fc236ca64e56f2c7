#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

// One image file made ready for the image library, at no more cost than decoding it needs:
// nothing of the file is read before its first bytes, and then only what its kind asks for.
// - A TIFF is read into memory up to the end of its first image (see tiff_first_image_end), for
//   the TIFF reader maps a file it opens itself into memory, where a file cut short by another
//   program ends the process; a copy in memory counts against the process's own limits.
// - Every other file is opened by the library itself, through a name for the file this object
//   holds open, and read only as far as its decoder reads; a JPEG is first refused when it has
//   more scans than any encoder writes. Where the system gives no such name, the file is read
//   into memory up to the size it had when it was opened.
class ImageSource {
 public:
  // A progressive JPEG from libjpeg holds 10 scans (6 grey, 18 CMYK), and other encoders keep to
  // a few dozen; libjpeg-turbo tests its decoder against bombs with this same limit. Each scan
  // is a pass over the whole image, so a file of thousands costs minutes.
  static constexpr unsigned kMostJpegScans = 100;

  explicit ImageSource(const std::string& image_name);

  // Why the library is not to be given the image ("No such file or directory", "not a regular
  // file", "refused: ..."), or empty when it is.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // Whether that is because there is no file of that name.
  [[nodiscard]] bool missing() const { return file_.missing(); }
  // The name under which the library opens the file itself, or nothing when it is to decode
  // bytes() instead.
  [[nodiscard]] const std::optional<std::string>& library_name() const { return library_name_; }
  // The file's bytes that decoding needs, at most kMostBytesInMemory of them.
  [[nodiscard]] std::string_view bytes() const { return {bytes_.get(), byte_count_}; }

  // The image library decodes at most this many bytes from memory.
  static constexpr std::uint64_t kMostBytesInMemory = 0x7FFFFFFF;

 private:
  void read_into_memory(std::uint64_t end);

  file_system::ReadableFile file_;
  std::string failure_;
  std::optional<std::string> library_name_;
  std::unique_ptr<char[]> bytes_;
  std::size_t byte_count_ = 0;
};
