#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Collects what the libraries write on standard error while the current thread does one piece
// of work, so that their text can be told in the program's own lines.
//
// The image libraries print some of their problems themselves, from whichever thread met
// them: OpenCV through std::cerr, libjpeg through C's stderr; libtiff's errors, which the image
// library keeps quiet, reach the capture through libtiff's own handler. While a capture lives,
// what the current thread writes to either stream is collected here instead of reaching the
// console. Other threads, and this one outside a capture, write through unchanged. On Windows,
// whose C library's stderr cannot be replaced, libjpeg's lines come through print_library_text.
class LibraryOutputCapture {
 public:
  // `known_tiff_messages`, if given, outlives the capture: the formats of libtiff's errors and
  // warnings that are not to count, as reading the image's directory met them before.
  explicit LibraryOutputCapture(const std::vector<std::string>* known_tiff_messages = nullptr);
  ~LibraryOutputCapture();
  LibraryOutputCapture(const LibraryOutputCapture&) = delete;
  LibraryOutputCapture& operator=(const LibraryOutputCapture&) = delete;

  // What was written through std::cerr (OpenCV's messages).
  [[nodiscard]] const std::string& stream_text() const { return stream_text_; }
  // What was written through C's stderr (the codec libraries' messages).
  [[nodiscard]] const std::string& stdio_text() const { return stdio_text_; }
  // The first error libtiff reported that is not known, or else its first such warning: what it
  // said where it went on past a strip or tile it could not decode (for some codecs it warns
  // only), as the image library goes on with it, leaving that part of the image empty.
  [[nodiscard]] const std::string& tiff_complaint() const {
    return tiff_error_.empty() ? tiff_warning_ : tiff_error_;
  }

 private:
  std::string stream_text_;
  std::string stdio_text_;
  std::string tiff_error_;
  std::string tiff_warning_;
};

// Hands text that a codec library prints on C's stderr to the current thread's capture, if one
// lives, and else to C's stderr: for a library whose printing can be intercepted at its source.
void print_library_text(const char* text, std::size_t count);

// Puts the routing in place, as the first capture also does: call it before other threads may
// write to std::cerr, which the routing swaps its buffer under.
void route_library_output();
