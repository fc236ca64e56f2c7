#pragma once

#include <string>
#include <string_view>
#include <vector>

// What OpenCV's loader printed when it gave up on an image, put into one line of plain words.
struct LoaderComplaint {
  enum class Stage { kNone, kHeader, kData };
  Stage stage = Stage::kNone;  // kNone when the text holds no complaint of the loader's.
  std::string reason;          // The library's words, without its source file, line and function.
};

// Reads the loader's complaint out of what it printed on std::cerr, which looks like
//   imread_('x.tif'): can't read header: OpenCV(4.6.0) grfmt_tiff.cpp:353: error: (-2:...)
//   Invalid bitsperpixel value read from TIFF header! in function 'readHeader'
// (on one line), or, for a failed check, with the reason on following lines behind "> ".
[[nodiscard]] LoaderComplaint loader_complaint(std::string_view printed);

// The non-empty lines of what a library printed, trimmed of surrounding blanks.
[[nodiscard]] std::vector<std::string> printed_lines(std::string_view printed);
