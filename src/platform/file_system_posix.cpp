#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

namespace file_system {

namespace {

// Opening "/proc/self/fd/N" opens descriptor N's file anew, where /proc is mounted.
bool descriptors_have_names() {
  static const bool have_names = access("/proc/self/fd", X_OK) == 0;
  return have_names;
}

// "/proc/self/fd/N", made in place: naming a file must not need memory, as the writer's
// flushing thread names files.
struct DescriptorName {
  explicit DescriptorName(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

}  // namespace

int create_new(const std::string& name) {
  return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int create_unnamed() {
  // Without /proc, nothing could give the file a name.
  if (descriptors_have_names()) return open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  errno = EOPNOTSUPP;
  return -1;
}

int name_unnamed(int fd, const std::string& name) {
  // Linking the descriptor's name in /proc needs no privilege, unlike linking the descriptor.
  if (linkat(AT_FDCWD, DescriptorName(fd).text, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  return 0;
}

std::optional<std::uint64_t> working_folder_file_system() {
  struct stat status {};
  if (stat(".", &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_dev);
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

int write_all_at(int fd, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int resize(int fd, std::uint64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

void start_writing_out(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int flush_to_disk(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int close_file(int fd) { return close(fd) == 0 ? 0 : errno; }

int replace(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove(const char* name) { unlink(name); }

std::string error_text(int error_number) { return std::strerror(error_number); }

unsigned long process_id() {
  // Asked for every temporary's name; the process never forks, so once is enough.
  static const auto id = static_cast<unsigned long>(getpid());
  return id;
}

namespace {

std::uint64_t modified_nanoseconds(const struct stat& status) {
  return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000U +
         static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
}

// Why a file of this kind is not read; none for a regular file.
Failure kind_failure(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return Failure::because(EISDIR);
  if (!S_ISREG(status.st_mode)) return Failure::because("not a regular file");
  return {};
}

}  // namespace

ReadableFile::ReadableFile(const std::string& name) : name_(name) {
  // A FIFO or a device is refused before it is opened: opening one can wait for a writer, or
  // set off what the device does when opened.
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    missing_ = errno == ENOENT;
    failure_ = Failure::because(errno);
    return;
  }
  if ((failure_ = kind_failure(status))) return;
  fd_ = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    failure_ = Failure::because(errno);
    return;
  }
  // What was opened is checked again: another process may have put something else there.
  failure_ = fstat(fd_, &status) != 0 ? Failure::because(errno) : kind_failure(status);
  if (failure_) {
    close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  modified_ = modified_nanoseconds(status);
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) close(fd_);
}

int ReadableFile::read_some(std::uint64_t offset, char* into, std::size_t count,
                            std::size_t& got) const {
  ssize_t n = 0;
  do {
    n = pread(fd_, into, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  got = static_cast<std::size_t>(n);
  return 0;
}

bool ReadableFile::changed_since_opened() const {
  struct stat status {};
  return fstat(fd_, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != size_ ||
         modified_nanoseconds(status) != modified_;
}

std::optional<std::string> ReadableFile::descriptor_name() const {
  if (!descriptors_have_names()) return std::nullopt;
  return std::string(DescriptorName(fd_).text);
}

std::optional<std::string> ReadableFile::library_name() const { return name_; }

MemoryFile::MemoryFile(std::uint64_t size) {
  if (!descriptors_have_names()) {
    failure_ = Failure::because(ENOENT);
    return;
  }
  fd_ = memfd_create("planesplit-image", MFD_CLOEXEC);
  if (fd_ < 0) {
    failure_ = Failure::because(errno);
    return;
  }
  if (const int error_number = resize(fd_, size)) {
    failure_ = Failure::because(error_number);
    close(fd_);
    fd_ = -1;
    return;
  }
  name_ = DescriptorName(fd_).text;
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) close(fd_);
}

int MemoryFile::write_at(std::uint64_t offset, const char* bytes, std::size_t count) {
  return write_all_at(fd_, offset, {bytes, count});
}

}  // namespace file_system
