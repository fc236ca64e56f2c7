#include "platform/windows_support.h"

#include <cerrno>
#include <string>

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, result.data(), length);
  return result;
}

WideName::WideName(std::string_view utf8) noexcept {
  // Given the whole room, so that a name that fills it is refused: a converter may stop at a
  // full buffer without saying so, half-way through a surrogate pair.
  const int length = utf8.empty()
                         ? 0
                         : MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                               static_cast<int>(utf8.size()), text_, kCapacity);
  fits_ = utf8.empty() || (length > 0 && length < kCapacity);
  text_[fits_ ? length : 0] = L'\0';
}

std::string utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, result.data(), length, nullptr, nullptr);
  return result;
}

int errno_from_windows(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_DELETE_PENDING:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_BUSY:
    case ERROR_PATH_BUSY:
      return EBUSY;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return EIO;
    default:
      // A file another program holds open or locked, not ready, quota, a network name gone, a
      // cloud file's provider and many more have no errno of their own: the system says what
      // they are.
      return kWindowsError + static_cast<int>(error);
  }
}

std::string windows_error_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words(text != nullptr ? std::wstring_view(text, length) : std::wstring_view());
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  if (words.empty()) return "Windows error " + std::to_string(error);
  return utf8(words);
}

namespace {

bool is_a_network_path(std::wstring_view path) {
  // A long-path form names a drive ("\\?\C:\...") or a share ("\\?\UNC\server\...").
  if (path.substr(0, 4) == L"\\\\?\\") return path.substr(4, 4) == L"UNC\\";
  return path.substr(0, 2) == L"\\\\";
}

// The longest working folder the interpreter can start in: MAX_PATH less the final NUL and the
// backslash it adds.
constexpr std::size_t kLongestInterpreterFolder = MAX_PATH - 2;

}  // namespace

std::optional<std::string> interpreter_cannot_work_in(std::wstring_view path) {
  if (is_a_network_path(path)) {
    return "the command interpreter cannot work in a folder given by its network path "
           "(\\\\server\\share\\...); map the share to a drive letter and run planesplit there";
  }
  if (path.size() > kLongestInterpreterFolder) {
    return "the command interpreter cannot work in a folder whose path is longer than " +
           std::to_string(kLongestInterpreterFolder) + " characters (this one's has " +
           std::to_string(path.size()) +
           "); give the folder a drive letter of its own (subst X: .) and run planesplit there";
  }
  return std::nullopt;
}
