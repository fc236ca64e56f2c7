#include "planes/library_output.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <streambuf>

#include "platform/c_stderr.h"

namespace {

// The current thread's capture, if one is alive.
thread_local std::string* captured_stream_text = nullptr;
thread_local std::string* captured_stdio_text = nullptr;
thread_local std::string* captured_tiff_error = nullptr;
thread_local std::string* captured_tiff_warning = nullptr;
thread_local const std::vector<std::string>* captured_known_tiff_messages = nullptr;

// Adds what a library printed to a capture. Without memory for it, the text is dropped: the
// library goes on as if it had been printed, and the image still gets its own line.
void keep(std::string& capture, const char* text, std::size_t count) noexcept {
  try {
    capture.append(text, count);
  } catch (const std::bad_alloc&) {
  }
}

// Stands in for std::cerr's buffer: text goes to the thread's capture, or to the original buffer.
// It keeps no buffer of its own, so every write is handled on the thread that made it.
class ThreadRoutedBuffer : public std::streambuf {
 public:
  explicit ThreadRoutedBuffer(std::streambuf* original) : original_(original) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (captured_stream_text != nullptr) {
      keep(*captured_stream_text, text, static_cast<std::size_t>(count));
      return count;
    }
    return original_->sputn(text, count);
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }

  int sync() override { return captured_stream_text != nullptr ? 0 : original_->pubsync(); }

 private:
  std::streambuf* const original_;
};

// C's stderr hands what the codec libraries print here, on the thread that printed it.
bool keep_stdio_text(const char* text, std::size_t count) {
  if (captured_stdio_text == nullptr) return false;
  keep(*captured_stdio_text, text, count);
  return true;
}

// Keeps in `capture` libtiff's first message that is not known, which the others follow from.
void keep_first_tiff_message(std::string* capture, const char* format, va_list arguments) {
  if (capture == nullptr || !capture->empty()) return;
  const std::vector<std::string>* known = captured_known_tiff_messages;
  if (known != nullptr && std::find(known->begin(), known->end(), format) != known->end()) return;
  char line[256];
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  if (length > 0) keep(*capture, line, std::min<std::size_t>(length, sizeof line - 1));
}

// libtiff's handlers for the errors and warnings of every TIFF opened without its own, as the
// image library opens them. The image library's own handlers, which say nothing, are the others
// libtiff calls.
void keep_tiff_error(thandle_t, const char*, const char* format, va_list arguments) {
  keep_first_tiff_message(captured_tiff_error, format, arguments);
}
void keep_tiff_warning(thandle_t, const char*, const char* format, va_list arguments) {
  keep_first_tiff_message(captured_tiff_warning, format, arguments);
}

void route_error_streams() {
  // Never destroyed: std::cerr is flushed at exit, after every static object of ours is gone.
  std::cerr.rdbuf(new ThreadRoutedBuffer(std::cerr.rdbuf()));
  route_c_stderr(keep_stdio_text);
  TIFFSetErrorHandlerExt(keep_tiff_error);
  TIFFSetWarningHandlerExt(keep_tiff_warning);
}

}  // namespace

void print_library_text(const char* text, std::size_t count) {
  if (!keep_stdio_text(text, count)) std::fwrite(text, 1, count, stderr);
}

void route_library_output() {
  static std::once_flag once;
  std::call_once(once, route_error_streams);
}

LibraryOutputCapture::LibraryOutputCapture(const std::vector<std::string>* known_tiff_messages) {
  route_library_output();
  captured_stream_text = &stream_text_;
  captured_stdio_text = &stdio_text_;
  captured_tiff_error = &tiff_error_;
  captured_tiff_warning = &tiff_warning_;
  captured_known_tiff_messages = known_tiff_messages;
}

LibraryOutputCapture::~LibraryOutputCapture() {
  captured_stream_text = nullptr;
  captured_stdio_text = nullptr;
  captured_tiff_error = nullptr;
  captured_tiff_warning = nullptr;
  captured_known_tiff_messages = nullptr;
}
