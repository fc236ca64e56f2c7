#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/c_stderr.h"

namespace {

// Set once, before C's stderr is replaced.
bool (*keep_text)(const char*, std::size_t) = nullptr;

bool write_all(int fd, const char* text, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, text, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// The write function of the FILE that replaces C's stderr. Unbuffered, it is called on the
// thread that printed, once per call of fprintf and its kin.
ssize_t write_routed(void*, const char* text, std::size_t count) {
  if (!keep_text(text, count) && !write_all(STDERR_FILENO, text, count)) return -1;
  return static_cast<ssize_t>(count);
}

}  // namespace

void route_c_stderr(bool (*keep)(const char* text, std::size_t count)) {
  keep_text = keep;
  cookie_io_functions_t functions{};
  functions.write = write_routed;
  if (std::FILE* file = fopencookie(nullptr, "w", functions)) {
    std::setvbuf(file, nullptr, _IONBF, 0);
    stderr = file;
  }
}
