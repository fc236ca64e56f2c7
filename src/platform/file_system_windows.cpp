#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/file_system.h"
#include "platform/windows_support.h"

namespace file_system {

namespace {

bool is_folder(const wchar_t* name) {
  const DWORD attributes = GetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int create_new(const std::string& name) {
  // Shared for deletion, so that an interruption can remove the file while it is being written
  // or flushed; not inherited by the command interpreter. Hidden, as a name beginning with '.'
  // hides nothing on Windows, so that dir (and Explorer) shows none of the run's temporaries: not
  // even the one dir itself writes the listing into.
  const HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = errno_from_windows(GetLastError());
    return -1;
  }
  // Binary, or every line feed in the bytes would become a carriage return and a line feed.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    errno = EMFILE;
  }
  return fd;
}

// A Windows file always has a name.
int create_unnamed() {
  errno = EOPNOTSUPP;
  return -1;
}

int name_unnamed(int, const std::string&) { return EOPNOTSUPP; }

// No Windows file system makes files with no name: there is nothing to learn of any.
std::optional<std::uint64_t> working_folder_file_system() { return std::nullopt; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int n = _write(fd, bytes.data(), chunk);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int write_all_at(int fd, std::uint64_t offset, std::string_view bytes) {
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return errno;
  return write_all(fd, bytes) ? 0 : errno;
}

int resize(int fd, std::uint64_t size) { return _chsize_s(fd, static_cast<__int64>(size)); }

void start_writing_out(int) {}

int flush_to_disk(int fd) { return _commit(fd) == 0 ? 0 : errno; }

int close_file(int fd) { return _close(fd) == 0 ? 0 : errno; }

int replace(const std::string& from, const std::string& to) {
  const WideName source(from), target(to);
  if (!source.fits() || !target.fits()) return ENAMETOOLONG;
  // The file takes its name shown, as any other file is.
  if (!SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    return errno_from_windows(GetLastError());
  }
  // A virus scanner or indexer may hold the target open for a moment; try a few times.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && is_folder(target.c_str())) return EISDIR;
    // Windows replaces no read-only file, where other systems replace it as any other: copied
    // from a card or a disc, an earlier plane may be one.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      continue;
    }
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 4) {
      return errno_from_windows(error);
    }
    Sleep(50);
  }
}

void remove(const char* name) {
  const WideName path(name);
  if (path.fits()) _wunlink(path.c_str());
}

std::string error_text(int error_number) {
  if (error_number >= kWindowsError) {
    return windows_error_text(static_cast<DWORD>(error_number - kWindowsError));
  }
  return std::strerror(error_number);
}

unsigned long process_id() { return GetCurrentProcessId(); }

namespace {

// Libraries open files by their narrow names, which Windows reads in the process's code page:
// UTF-8 where the program's manifest asks for it and Windows honours that (Windows 10 version
// 1903 and later), else an ANSI code page, in which only a name in ASCII means the same file.
bool spelled_in_code_page(const std::string& name) {
  if (GetACP() == CP_UTF8) return true;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The size of the file behind `file` and when it was last written; false where they cannot be
// read.
bool size_and_last_write(HANDLE file, std::uint64_t& size, std::uint64_t& last_write) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return false;
  size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  last_write = std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32 |
               information.ftLastWriteTime.dwLowDateTime;
  return true;
}

}  // namespace

ReadableFile::ReadableFile(const std::string& name) : name_(name) {
  const std::wstring path = wide(name);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    failure_ = Failure::because(errno_from_windows(GetLastError()));
    missing_ = failure_.error_number == ENOENT;
    return;
  }
  if (is_folder(path.c_str())) {
    failure_ = Failure::because(EISDIR);
    return;
  }
  // Shared, so that other programs may go on writing, renaming or removing the file.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failure_ = Failure::because(errno_from_windows(GetLastError()));
    return;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    failure_ = Failure::because("not a regular file");
  } else if (!size_and_last_write(file, size_, modified_)) {
    failure_ = Failure::because(errno_from_windows(GetLastError()));
  } else if ((fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY)) < 0) {
    failure_ = Failure::because(EMFILE);
  }
  if (failure_) {
    CloseHandle(file);
    size_ = 0;
  }
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) _close(fd_);
}

int ReadableFile::read_some(std::uint64_t offset, char* into, std::size_t count,
                            std::size_t& got) const {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(count, DWORD{1} << 30));
  if (!ReadFile(handle_of(fd_), into, wanted, &n, &position)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) return errno_from_windows(error);
  }
  got = n;
  return 0;
}

bool ReadableFile::changed_since_opened() const {
  std::uint64_t size = 0, last_write = 0;
  return !size_and_last_write(handle_of(fd_), size, last_write) || size != size_ ||
         last_write != modified_;
}

// Windows gives an open file no name of its own that a library could open it by.
std::optional<std::string> ReadableFile::descriptor_name() const { return std::nullopt; }

std::optional<std::string> ReadableFile::library_name() const {
  if (!spelled_in_code_page(name_)) return std::nullopt;
  return name_;
}

// Windows has no file in memory that a library could open by a name of its own.
MemoryFile::MemoryFile(std::uint64_t) : failure_(Failure::because(ENOSYS)) {}

MemoryFile::~MemoryFile() = default;

int MemoryFile::write_at(std::uint64_t, const char*, std::size_t) { return ENOSYS; }

}  // namespace file_system
