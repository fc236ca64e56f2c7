#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/windows_support.h"
#include "platform/working_folder.h"

namespace {

// The folder the process started in, empty where it could not be told.
const std::wstring& start_folder() {
  static const std::wstring folder = [] {
    std::wstring path(GetCurrentDirectoryW(0, nullptr), L'\0');
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    path.resize(length < path.size() ? length : 0);
    return path;
  }();
  return folder;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// `path` without the "\\?\" or "\\.\" that passes it to the system as it is, whose '?' is no
// name's character.
std::string_view without_verbatim_prefix(std::string_view path) {
  const bool verbatim = path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
                        (path[2] == '?' || path[2] == '.') && is_separator(path[3]);
  return verbatim ? path.substr(4) : path;
}

// Why no Windows name could be spelt as `path`, where none could: it holds a character no name
// holds. A ':' is a drive's only where it follows the drive letter.
std::optional<std::string> why_no_name_is_spelt(std::string_view path) {
  path = without_verbatim_prefix(path);
  for (std::size_t at = 0; at < path.size(); ++at) {
    const char c = path[at];
    if (static_cast<unsigned char>(c) < 0x20) return "Windows names cannot hold control characters";
    if (std::string_view("\"*?<>|").find(c) == std::string_view::npos && (c != ':' || at == 1)) {
      continue;
    }
    std::string reason = std::string("Windows names cannot hold '") + c + "'";
    // Windows' own rules for a command line turn \" into a quote.
    if (c == '"') {
      reason += " (a folder ending in a backslash is given as \"C:\\photos\\\\\" or C:\\photos)";
    }
    return reason;
  }
  return std::nullopt;
}

// Whether `path` names a device ("\\.\NUL"), as Windows makes the full path of NUL, CON or COM1
// in any folder.
bool names_a_device(std::wstring_view path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  return path.size() >= 4 && separator(path[0]) && separator(path[1]) && path[2] == L'.' &&
         separator(path[3]);
}

std::wstring full_path(const std::wstring& path) {
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  return full;
}

// Whether a folder of `path` has a name ending in a dot or a blank (but "." and ".."), which
// only the "\\?\" form can name: Windows drops them from every other path.
bool a_name_ends_in_a_dot_or_a_blank(std::wstring_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
    const std::wstring_view name = path.substr(start, end - start);
    if (!name.empty() && name != L"." && name != L".." &&
        (name.back() == L'.' || name.back() == L' ')) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

Failure why_not_a_folder(const std::string& path) {
  // Folders are checked before any is entered: the folder the process started in is told now.
  (void)start_folder();
  if (auto reason = why_no_name_is_spelt(path)) return Failure::because(*reason);
  const std::wstring full = full_path(wide(path));
  // A device's name, given as it is in any folder, is no folder.
  if (names_a_device(full) && !names_a_device(wide(path))) return Failure::because(ENOTDIR);
  // Before the path is looked at: a network path can keep that waiting.
  const std::wstring plain(from_its_drive_letter(full));
  if (auto reason = interpreter_cannot_work_in(plain)) return Failure::because(*reason);
  // Given as "\\?\C:\photos.", a folder's name may end in a dot or a blank, which Windows drops
  // from every other path: entered from its drive letter, it would be another folder. Read as
  // given, as a full path may have lost them already.
  const std::wstring given = wide(path);
  const std::wstring_view given_plain = from_its_drive_letter(given);
  if (given_plain.size() != given.size() && a_name_ends_in_a_dot_or_a_blank(given_plain)) {
    return Failure::because(
        "the command interpreter cannot work in a folder whose name ends in a dot or a blank");
  }
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Failure::because(errno_from_windows(GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Failure::because(ENOTDIR);
  return {};
}

int enter_folder(const std::string& path) {
  if (!start_folder().empty() && !SetCurrentDirectoryW(start_folder().c_str())) {
    return errno_from_windows(GetLastError());
  }
  // The interpreter takes a working folder beginning "\\?\C:" for a share's.
  const std::wstring as_given = wide(path);
  const std::wstring folder(from_its_drive_letter(as_given));
  return SetCurrentDirectoryW(folder.c_str()) ? 0 : errno_from_windows(GetLastError());
}
