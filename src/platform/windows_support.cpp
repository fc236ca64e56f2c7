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

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A path that begins with two separators: a share ("\\server\share\..."), or one of the forms
// that pass a path to the system as it is ("\\?\UNC\server\...", "\\.\pipe\...",
// "\\?\C:\..."). The interpreter takes any such working folder for a share's, and works in the
// Windows folder instead.
bool is_beyond_the_drive_letters(std::wstring_view path) {
  return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

// Of those, a share: all but the forms passed as they are, which name one after "UNC\".
bool is_a_network_path(std::wstring_view path) {
  const bool passed_as_it_is =
      path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]);
  if (!passed_as_it_is) return true;
  return path.size() >= 8 && is_separator(path[7]) &&
         CompareStringOrdinal(path.data() + 4, 3, L"UNC", 3, TRUE) == CSTR_EQUAL;
}

// The longest working folder the interpreter can start in: MAX_PATH less the final NUL and the
// backslash it adds.
constexpr std::size_t kLongestInterpreterFolder = MAX_PATH - 2;

}  // namespace

std::wstring_view from_its_drive_letter(std::wstring_view path) {
  const bool passed_as_it_is = path.size() >= 6 && is_separator(path[0]) && is_separator(path[1]) &&
                               (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]);
  const bool names_a_drive =
      passed_as_it_is &&
      ((path[4] >= L'A' && path[4] <= L'Z') || (path[4] >= L'a' && path[4] <= L'z')) &&
      path[5] == L':';
  return names_a_drive ? path.substr(4) : path;
}

std::optional<std::string> interpreter_cannot_work_in(std::wstring_view path) {
  // It would work in the Windows folder instead, and list that.
  if (is_beyond_the_drive_letters(path) && is_a_network_path(path)) {
    return "the command interpreter cannot work in a folder given by its network path "
           "(\\\\server\\share\\...); map the share to a drive letter and run planesplit there";
  }
  if (is_beyond_the_drive_letters(path)) {
    return "the command interpreter cannot work in a folder given in the \\\\?\\ or \\\\.\\ "
           "form; give its path from its drive letter (C:\\...)";
  }
  // A separator at its end is the folder's own: "C:\photos\" is "C:\photos".
  if (path.size() > 3 && is_separator(path.back())) path.remove_suffix(1);
  if (path.size() > kLongestInterpreterFolder) {
    return "the command interpreter cannot work in a folder whose path is longer than " +
           std::to_string(kLongestInterpreterFolder) + " characters (this one's has " +
           std::to_string(path.size()) +
           "); give the folder a drive letter of its own (subst X: .) and run planesplit there";
  }
  return std::nullopt;
}
