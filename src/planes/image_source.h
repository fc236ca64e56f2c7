#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planes/image_structure.h"
#include "platform/file_system.h"

// One image file made ready for the image library, at no more cost than decoding it needs. The
// library reads a private copy: nobody can change it or cut it short under the library's reader,
// which for a TIFF maps the file into memory, where a file cut short ends the process. Only what
// decoding reads is copied, as the file's first bytes tell it:
// - a TIFF's first image (see tiff_first_image_parts), leaving out other pages and whatever
//   follows;
// - a JPEG up to its end-of-image marker, once it is known to ask for no more scans than any
//   encoder writes;
// - any other file whole, once the library knows its kind from its first bytes; a file that
//   begins as no image does is refused there.
// Stretches of zeros are not copied: the copy holds zeros where nothing is written. Nothing is read
// past the size the file had when it was opened.
//
// The copy is a file in memory that the library opens by name; where the system has none, the
// bytes are held in memory and decoded from there. On Windows, which refuses to shorten a file
// that is mapped, the library reads the file itself where it can spell its name.
class ImageSource {
 public:
  // A progressive JPEG from libjpeg holds 10 scans (6 grey, 18 CMYK), and other encoders keep to
  // a few dozen; libjpeg-turbo tests its decoder against bombs with this same limit. Each scan
  // is a pass over the whole image, so a file of thousands costs minutes.
  static constexpr unsigned kMostJpegScans = 100;
  // The image library decodes at most this many bytes from memory.
  static constexpr std::uint64_t kMostBytesInMemory = 0x7FFFFFFF;

  explicit ImageSource(const std::string& image_name);

  // Why the library is not to be given the image (ENOENT, "not a regular file", "not a decodable
  // image", "refused: ...", "out of memory"), if it is not.
  [[nodiscard]] const Failure& failure() const { return failure_; }
  // Whether that is because there is no file of that name.
  [[nodiscard]] bool missing() const { return file_.missing(); }
  // The name under which the library opens the image, or nothing when it is to decode bytes().
  [[nodiscard]] const std::optional<std::string>& library_name() const { return library_name_; }
  // The image's bytes, when there is no name for them.
  [[nodiscard]] std::string_view bytes() const { return {bytes_.get(), byte_count_}; }
  // What the file's first directory says of its samples, read now; nothing for a file that is
  // no TIFF.
  [[nodiscard]] std::optional<TiffSamples> tiff_samples() const { return ::tiff_samples(file_); }

 private:
  // The parts of the file that decoding reads; empty, with failure_ set, when it is refused.
  std::vector<ByteRange> parts_to_copy(ImageKind kind);
  // Copies `parts` into a file in memory; false where the system gives none.
  bool copy_into_memory_file(const std::vector<ByteRange>& parts, bool check_kind);
  void copy_into_memory(const std::vector<ByteRange>& parts);

  file_system::ReadableFile file_;
  std::string first_bytes_;
  Failure failure_;
  std::optional<std::string> library_name_;
  std::unique_ptr<file_system::MemoryFile> copy_;
  std::unique_ptr<char[]> bytes_;
  std::size_t byte_count_ = 0;
};
