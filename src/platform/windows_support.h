#pragma once

// What the Windows files of platform/ share: the program keeps UTF-8 names, and Windows' wide
// functions take UTF-16, converted here at the boundary; Windows' error codes become errno
// values in one place, so messages read as they do on other systems, and those that no errno
// says keep the system's own words.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

[[nodiscard]] std::wstring wide(std::string_view utf8);
[[nodiscard]] std::string utf8(std::wstring_view utf16);

// `utf8` in UTF-16, made in place rather than in memory taken for it, for the calls that must
// not fail for want of memory: naming a flushed file and removing a temporary. It holds the
// name of a file in one folder (Windows' file systems allow 255 UTF-16 units); `fits` is false
// for a name far longer, which no file can have.
class WideName {
 public:
  explicit WideName(std::string_view utf8) noexcept;
  [[nodiscard]] bool fits() const { return fits_; }
  [[nodiscard]] const wchar_t* c_str() const { return text_; }

 private:
  static constexpr int kCapacity = 1024;
  wchar_t text_[kCapacity];
  bool fits_;
};

// Error numbers above this stand for a Windows error code that no errno says, told in the
// system's own words by windows_error_text.
inline constexpr int kWindowsError = 0x20000000;

// The errno value that says what `error` says, or kWindowsError + `error` where none does.
[[nodiscard]] int errno_from_windows(DWORD error);

// The system's own words for `error`, as one line without a final full stop.
[[nodiscard]] std::string windows_error_text(DWORD error);

// Why the command interpreter cannot list the folder `path` (a full path), where it cannot: a
// network path (\\server\share\..., \\?\UNC\...) or any other that begins with two separators
// (\\.\..., \\?\Volume{...}\..., \\?\C:\...), where it falls back to the Windows folder
// and would list that, or a path longer than it can start in, since it knows no long paths.
// Nothing for any other folder.
[[nodiscard]] std::optional<std::string> interpreter_cannot_work_in(std::wstring_view path);

// `path` without the "\\?\" or "\\.\" before its drive letter ("\\?\C:\photos" is "C:\photos"),
// the form the interpreter can work in; any other path as it is.
[[nodiscard]] std::wstring_view from_its_drive_letter(std::wstring_view path);
