#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::string error_text(int error_number) { return std::strerror(error_number); }

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

namespace {

// Whether opening "/proc/self/fd/N" opens descriptor N's file anew, as where /proc is mounted.
bool descriptors_have_names() {
  static const bool have_names = access("/proc/self/fd", X_OK) == 0;
  return have_names;
}

// Reads `fd` from where it stands to its end, handing `take` one piece at a time; 0, or errno
// (as `take` leaves it when it fails).
template <typename Take>
int read_to_end(int fd, const Take& take) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) return errno;
  }
}

// Reads what `fd` holds from where it stands to its end; 0, or errno.
int read_rest(int fd, std::string& bytes) {
  return read_to_end(fd, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
}

// Copies what `from` holds from its start to its end, as it is at that moment; 0, or errno.
int copy_all(int from, int to) {
  for (;;) {
    const ssize_t n = sendfile(to, from, nullptr, std::size_t{1} << 30);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    break;  // The system cannot send between these files; copy through a buffer.
  }
  return read_to_end(from, [to](std::string_view piece) { return write_all(to, piece); });
}

// Copies the file open as `fd` into a file in memory that only this process holds, named for
// the image library in `library_name`; where there is no such file, or no name for it, into
// `bytes`. 0, or errno.
int take_copy(int fd, int& copy_fd, std::optional<std::string>& library_name, std::string& bytes) {
  if (descriptors_have_names()) {
    copy_fd = memfd_create("planesplit-image", MFD_CLOEXEC);
    if (copy_fd < 0 && errno != ENOSYS && errno != EPERM) return errno;
    if (copy_fd >= 0) {
      const int error_number = copy_all(fd, copy_fd);
      if (error_number != EFBIG) {
        library_name = "/proc/self/fd/" + std::to_string(copy_fd);
        return error_number;
      }
      // The file-size limit binds the copy too; the bytes are kept in memory instead.
      close(copy_fd);
      copy_fd = -1;
      if (lseek(fd, 0, SEEK_SET) != 0) return errno;
    }
  }
  return read_rest(fd, bytes);
}

// Why a file of this kind is not read as an image, or empty when it is a regular file.
std::string kind_failure(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  return {};
}

}  // namespace

FileSnapshot::FileSnapshot(const std::string& name) {
  // A FIFO or a device is refused before it is opened: opening one can wait for a writer, or
  // set off what the device does when opened.
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    missing_ = errno == ENOENT;
    failure_ = std::strerror(errno);
    return;
  }
  if (failure_ = kind_failure(status); !failure_.empty()) return;
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failure_ = std::strerror(errno);
    return;
  }
  // What was opened is checked again: another process may have put something else there.
  int error_number = fstat(fd, &status) == 0 ? 0 : errno;
  if (error_number == 0 && (failure_ = kind_failure(status)).empty()) {
    error_number = take_copy(fd, copy_fd_, library_name_, bytes_);
  }
  close(fd);
  if (error_number != 0) {
    failure_ = std::strerror(error_number);
    library_name_.reset();
  }
}

std::optional<std::string> read_whole(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  const int error_number = read_rest(fd, bytes);
  close(fd);
  if (error_number == 0) return bytes;
  errno = error_number;
  return std::nullopt;
}

FileSnapshot::~FileSnapshot() {
  if (copy_fd_ >= 0) close(copy_fd_);
}

}  // namespace file_system
