#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "planes/image_structure.h"
#include "planes/memory_need.h"
#include "planes/tiff_reading.h"
#include "platform/file_system.h"

// EMFILE or ENFILE where opening `library_name` again now fails for want of a descriptor, else
// 0. The image library tells no reason where it cannot open a file: that is the one reason the
// file itself cannot tell.
[[nodiscard]] int descriptor_shortage_opening(const std::string& library_name);

// One image file made ready for the image library, at no more cost than decoding it needs, in
// two steps: weighing it from its headers, which refuses what its header alone can refuse
// before any of it is copied, then lending it to the library, which opens a file by its name.
//
// The library reads a private copy, which nobody can change or cut short, of only what decoding
// reads: the library picks its decoder by the bytes it finds when it opens the file, and its
// TIFF reader maps the file into memory, where a file cut short by another program ends the
// process; a file that was a JPEG when weighed may be a TIFF by then. Copied are:
// - of a TIFF, what libtiff reads of its first image (see tiff_first_image);
// - of a JPEG, what comes before its end-of-image marker, or as far as the file reached when
//   opened where it has none;
// - any other file whole, once the library knows its kind from its first bytes.
// Stretches of zeros are not copied: the copy holds zeros where nothing is written. Nothing is
// read past the size the file had when it was opened. A file that changes while it is copied, or
// while the library reads it itself, is reported, and its planes are not written.
//
// A copy is, in this order: a file in memory (Linux, with /proc); a hidden temporary with an
// ASCII name in the working folder; and where neither can be written (a file-size limit below
// its size, a folder that cannot be written), the file itself, through the descriptor that was
// opened and weighed where it has a name. On Windows, which refuses to shorten a file that is
// mapped, the library reads the file itself wherever it can spell its name.
//
// A TIFF's Orientation is left to planesplit: the copy's tag says 1, and the decoded image is to
// be turned as orientation() says. The library turns a TIFF in strips as its tag says, but
// mirrors one in tiles tile by tile, each in its place. So such a TIFF is read through a copy
// wherever one can be written. A tag whose value lies inside the image data stays as it is, as
// writing 1 there would change pixels: the library turns that image itself, where it can.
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

  // Opens `image_name` and weighs it: refused where its header claims more than its data can
  // hold, more scans than any encoder writes, or more pixels than the image library takes.
  explicit ImageSource(const std::string& image_name);

  // Why the library is not to be given the image (ENOENT, "not a regular file", "not a decodable
  // image", "refused: ...", "out of memory"), if it is not.
  [[nodiscard]] const Failure& failure() const { return failure_; }
  // Whether that is because there is no file of that name.
  [[nodiscard]] bool missing() const { return file_.missing(); }
  // The kind its first bytes announce.
  [[nodiscard]] ImageKind kind() const { return kind_; }
  // What libtiff read of a TIFF's samples; nothing for a file that is no TIFF, or whose first
  // directory libtiff could not read.
  [[nodiscard]] const std::optional<TiffSamples>& tiff_samples() const { return tiff_samples_; }
  // The formats of the errors and warnings libtiff reported reading a TIFF's first directory.
  [[nodiscard]] const std::vector<std::string>& tiff_directory_messages() const {
    return tiff_directory_messages_;
  }
  // Why libtiff cannot decode a strip or tile of a TIFF's first image, if it cannot.
  [[nodiscard]] std::optional<std::string> tiff_data_fault() const {
    return ::tiff_data_fault(file_);
  }

  // What the image's header tells of the memory splitting it takes (see memory_to_split).
  [[nodiscard]] const DecodingCost& decoding_cost() const { return cost_; }

  // Copies what must be copied, so that the library can be given the image; failure() says why
  // not where it cannot be.
  void lend_to_library();
  // The name under which the library opens the image, once it is lent.
  [[nodiscard]] const std::string& library_name() const { return library_name_; }
  // The TIFF Orientation (2 to 8) by which the decoded image is still to be turned, or 1.
  [[nodiscard]] std::uint64_t orientation() const { return turned_ ? turned_->value : 1; }
  // Whether the file has changed since it was opened, where the library read it itself, so that
  // what was decoded may not be the file's image. A copy was checked once it was made.
  [[nodiscard]] bool changed_while_read() const { return !copied_ && file_.changed_since_opened(); }

 private:
  // Weighs what the header of each kind claims; failure_ where it is refused.
  void weigh_tiff();
  void weigh_jpeg();
  // Where one piece of a copy goes; 0, or errno.
  using Sink = std::function<int(std::uint64_t offset, const char* bytes, std::size_t count)>;
  // Copies `parts_to_copy_` into `copy`, which the library is then to open; false where the copy
  // could not be made whole, and the next road is to be taken.
  template <typename Copy>
  bool copy_into(std::unique_ptr<Copy> copy);
  // Copies the file's first bytes through `write` and has the library tell its kind from them
  // in `copy`, before the rest is copied; false, with failure_ or copy_error_ set, where not.
  template <typename Copy>
  bool copy_kind_checked(const Copy& copy, const Sink& write);
  // Gives the library the file's own name, to turn as the file's tag says; failure_ where it
  // cannot spell it, or where it would turn the file wrongly.
  void lend_own_name();

  file_system::ReadableFile file_;
  Failure failure_;
  ImageKind kind_ = ImageKind::kOther;
  bool check_kind_ = false;  // Whether the library is yet to recognise the file's kind.
  // The parts of the file that decoding reads, in file order, never empty once weighed.
  std::vector<ByteRange> parts_to_copy_;
  std::optional<TiffSamples> tiff_samples_;
  std::vector<std::string> tiff_directory_messages_;
  DecodingCost cost_;
  std::optional<TiffOrientation> turned_;  // The Orientation the copy is to lose, if any.
  int copy_error_ = 0;                     // Why the last copy could not be made, if it could not.
  bool copied_ = false;
  std::string library_name_;
  std::unique_ptr<file_system::MemoryFile> memory_copy_;
  std::unique_ptr<ScratchFile> scratch_copy_;
};
