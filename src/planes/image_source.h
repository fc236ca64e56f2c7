#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "planes/image_structure.h"
#include "platform/file_system.h"

// One image file made ready for the image library, at no more cost than decoding it needs. The
// library always opens a file by its name, so that an image reads the same on every road. It
// reads a private copy where one can be made: nobody can change it or cut it short under the
// library's reader, which for a TIFF maps the file into memory, where a file cut short ends the
// process. Only what decoding reads is copied, as the file's first bytes tell it:
// - a TIFF's first image (see tiff_first_image), leaving out other pages and whatever follows,
//   once its data is known to be no less than its codec needs for the pixels its directory
//   claims;
// - a JPEG up to its end-of-image marker, once it is known to ask for no more scans than any
//   encoder writes and to have no less than a small share of the data its frame claims;
// - any other file whole, once the library knows its kind from its first bytes; a file that
//   begins as no image does is refused there.
// Stretches of zeros are not copied: the copy holds zeros where nothing is written. Nothing is read
// past the size the file had when it was opened.
//
// The library opens, in this order:
// - on Windows, which refuses to shorten a file that is mapped, the file itself where the
//   library can spell its name;
// - a copy in a file in memory, where the system has them (Linux, with /proc);
// - a copy in a hidden temporary with an ASCII name in the working folder;
// - the file itself, where no copy can be made (a file-size limit below the copy's size, a
//   folder that cannot be written).
//
// A TIFF's Orientation is left to planesplit: the copy's tag says 1, and the decoded image is to
// be turned as orientation() says. The library turns a TIFF in strips as its tag says, but
// mirrors one in tiles tile by tile, each in its place. So such a TIFF is read through a copy
// wherever one can be written.
class ImageSource {
 public:
  // A progressive JPEG from libjpeg holds 10 scans (6 grey, 18 CMYK), and other encoders keep to
  // a few dozen; libjpeg-turbo tests its decoder against bombs with this same limit. Each scan
  // is a pass over the whole image, so a file of thousands costs minutes.
  static constexpr unsigned kMostJpegScans = 100;
  // A JPEG is refused where its data is less than this part of the least its blocks need: its
  // header claims far more pixels than its data can have, and decoding would cost what the
  // claim costs, filling the rest with grey. A photograph's data is tens of times the least, so
  // even a thousandth of one is split; a JPEG cut short at a tenth of the plainest image is too.
  // A TIFF gets no such share: its least is what the codec's best ratio needs, and libtiff fails
  // a TIFF cut short anyway, where a JPEG's decoder gives what it has.
  static constexpr std::uint64_t kLeastDataShare = 64;
  // The descriptors an ImageSource and the library's reading of it hold at once: the file, its
  // copy (a memory file or a hidden temporary), and the library's own open of the copy.
  static constexpr std::size_t kDescriptors = 3;

  explicit ImageSource(const std::string& image_name);

  // Why the library is not to be given the image (ENOENT, "not a regular file", "not a decodable
  // image", "refused: ...", "out of memory"), if it is not.
  [[nodiscard]] const Failure& failure() const { return failure_; }
  // Whether that is because there is no file of that name.
  [[nodiscard]] bool missing() const { return file_.missing(); }
  // The name under which the library opens the image, once it is to be given it.
  [[nodiscard]] const std::string& library_name() const { return library_name_; }
  // The TIFF Orientation (2 to 8) by which the decoded image is still to be turned, or 1.
  [[nodiscard]] std::uint64_t orientation() const { return turned_ ? turned_->value : 1; }
  // What the file's first directory says of its samples, read now; nothing for a file that is
  // no TIFF.
  [[nodiscard]] std::optional<TiffSamples> tiff_samples() const { return ::tiff_samples(file_); }

 private:
  // The parts of the file that decoding reads; empty, with failure_ set, when it is refused.
  std::vector<ByteRange> parts_to_copy(ImageKind kind);
  // Copies `parts` into `copy`, which the library is then to open; false where the copy could
  // not be made whole, and the next road is to be taken.
  template <typename Copy>
  bool copy_into(std::unique_ptr<Copy> copy, const std::vector<ByteRange>& parts);
  // Gives the library the file's own name, to turn as the file's tag says; failure_ where it
  // cannot spell it, or where it would turn the file wrongly.
  void lend_own_name();

  file_system::ReadableFile file_;
  std::string first_bytes_;
  Failure failure_;
  bool check_kind_ = false;  // Whether the library is yet to recognise the file's kind.
  std::optional<TiffOrientation> turned_;  // The Orientation the copy is to lose, if any.
  int copy_error_ = 0;                     // Why the last copy could not be made, if it could not.
  std::string library_name_;
  std::unique_ptr<file_system::MemoryFile> memory_copy_;
  std::unique_ptr<ScratchFile> scratch_copy_;
};
