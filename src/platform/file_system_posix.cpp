#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/file_system.h"

namespace file_system {

int create_new(const std::string& name) {
  return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

void start_writing_out(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int flush_to_disk(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int close_file(int fd) { return close(fd) == 0 ? 0 : errno; }

int replace(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove(const char* name) { unlink(name); }

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

int unreadable_reason(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (access(name.c_str(), R_OK) != 0) return errno;
  return 0;
}

std::optional<std::string> name_for_image_library(const std::string& name) { return name; }

std::optional<std::string> read_whole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace file_system
