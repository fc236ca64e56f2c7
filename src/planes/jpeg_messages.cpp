// libjpeg's messages, told to the thread's capture through the error manager that OpenCV sets up
// for each image. Linked where OpenCV and libjpeg are linked into the program itself (Windows,
// whose C library's stderr cannot be replaced, and the Linux release build): the link wraps
// jpeg_std_error, so that every error manager it fills in hands its lines to
// print_library_text rather than printing them on C's stderr.
#include <cstddef>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "planes/library_output.h"

extern "C" {
jpeg_error_mgr* __real_jpeg_std_error(jpeg_error_mgr* manager);
jpeg_error_mgr* __wrap_jpeg_std_error(jpeg_error_mgr* manager);
}

namespace {

// What libjpeg's own output_message prints, one line, handed on instead.
void tell_message(j_common_ptr decoder) {
  char line[JMSG_LENGTH_MAX + 1];
  (*decoder->err->format_message)(decoder, line);
  std::size_t length = std::strlen(line);
  line[length++] = '\n';
  print_library_text(line, length);
}

}  // namespace

jpeg_error_mgr* __wrap_jpeg_std_error(jpeg_error_mgr* manager) {
  __real_jpeg_std_error(manager)->output_message = tell_message;
  return manager;
}
