#include <cerrno>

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

}  // namespace

int why_not_a_folder(const std::string& path) {
  // Folders are checked before any is entered: the folder the process started in is told now.
  (void)start_folder();
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return errno_from_windows(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

int enter_folder(const std::string& path) {
  if (!start_folder().empty() && !SetCurrentDirectoryW(start_folder().c_str())) {
    return errno_from_windows(GetLastError());
  }
  return SetCurrentDirectoryW(wide(path).c_str()) ? 0 : errno_from_windows(GetLastError());
}
