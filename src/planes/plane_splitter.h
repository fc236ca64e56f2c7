#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/whole_file.h"
#include "planes/memory_admission.h"
#include "platform/failure.h"

// What splitting one image came to: every problem met, each naming the file and the cause, told
// as "R_photo.jpg: cannot write: No space left on device", and the warnings the image library
// gave for an image it could still load, such as "x.jpg: warning: Premature end of JPEG file".
// Only problems make the split incomplete.
struct [[nodiscard]] SplitOutcome {
  std::vector<Failure> problems;
  std::vector<std::string> warnings;
  // The image's file was not there; its one problem says so.
  bool source_missing = false;

  [[nodiscard]] bool complete() const { return problems.empty(); }
};

// How deep the planes are: 8 bits a sample, or, for planes written as TIFF, the source's own
// depth (16-bit unsigned, or floating point where the image library reads it). Planes of any
// other format are 8-bit either way.
enum class PlaneDepth { kEightBits, kSourceDepthInTiffs };

// The planes of an image: red, green and blue.
inline constexpr std::size_t kPlaneCount = 3;

// Told what became of one image's split.
using SplitDone = std::function<void(SplitOutcome outcome)>;

// Loads `image_name` from the working folder as an upright blue-green-red image (turned by its
// EXIF orientation; greyscale and alpha sources converted; of 8 bits a sample unless `depth`
// keeps the source's) and writes its red, green and blue planes, in that order, as
// single-channel images "R_", "G_" and "B_" + image_name, each encoded in the format the name's
// extension stands for.
//
// The planes go to `writer`, which gives them their names later, in the order images were
// handed to it; `done` is told the outcome then, on the writer's thread, or at once where the
// writer has none. A plane file replaces an earlier file of its name only once it is complete;
// a plane that cannot be written leaves the earlier file untouched and does not stop the other
// planes. The image is read only once any plane of its name handed to `writer` has its name.
// A name holding a path separator is refused before anything is read or written, so every
// read and write stays inside the working folder.
//
// Before any of the image is copied, the memory splitting it needs is admitted by `admission`,
// which may hold it until other images end, or refuse it.
//
// The planes are split out and encoded on up to `threads` threads, for a caller that has cores
// to spare; the files are written in order all the same.
void split_image_planes(const std::string& image_name, GroupFlusher& writer, const SplitDone& done,
                        MemoryAdmission& admission, unsigned threads = 1,
                        PlaneDepth depth = PlaneDepth::kEightBits);

// Readies the image library: its codecs registered, its log kept quiet. Done by the first split
// otherwise; called on the main thread before any other starts, a failure there is the run's own
// and whole, never one worker's.
void prepare_image_library();

// How a message shows an image's name: as it is, and the empty name (cut from a listed name
// that ends in a blank) as '', which a message could not otherwise show.
[[nodiscard]] std::string_view name_in_messages(const std::string& image_name);

// The names of the plane files written for `image_name`, red, green and blue.
[[nodiscard]] std::vector<std::string> plane_file_names(const std::string& image_name);
