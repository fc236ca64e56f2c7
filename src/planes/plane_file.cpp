#include "planes/plane_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Hidden, so that a listing taken meanwhile does not show it, and named with no image
// extension, so that it could never be taken for an image.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return ".planesplit-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

int create_temporary(std::string& name) {
  for (;;) {
    name = temporary_name();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> give_up(const std::string& temporary, int error_number) {
  unlink(temporary.c_str());
  return std::strerror(error_number);
}

}  // namespace

std::optional<std::string> replace_file(const std::string& name, std::string_view bytes) {
  std::string temporary;
  const int fd = create_temporary(temporary);
  if (fd < 0) return std::strerror(errno);
  if (!write_all(fd, bytes) || fsync(fd) != 0) {
    const int error_number = errno;
    close(fd);
    return give_up(temporary, error_number);
  }
  if (close(fd) != 0) return give_up(temporary, errno);
  if (rename(temporary.c_str(), name.c_str()) != 0) return give_up(temporary, errno);
  return std::nullopt;
}
