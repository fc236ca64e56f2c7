#include "platform/folder.h"
#include "platform/windows_support.h"

namespace {

bool listed_by_dir(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

}  // namespace

Failure read_working_folder_names(FolderNames& names) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(L"*", FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root that holds nothing at all has no entry to find.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return Failure::because(errno_from_windows(GetLastError())).of(working_folder_path());
  }
  do {
    if (!listed_by_dir(entry)) continue;
    names.names.push_back(utf8(entry.cFileName));
    names.any_listed_by_dir = true;
  } while (FindNextFileW(search, &entry));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    return Failure::because(errno_from_windows(error)).of(working_folder_path());
  }
  return {};
}

std::string working_folder_path() {
  std::wstring path(GetCurrentDirectoryW(0, nullptr), L'\0');
  path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  return utf8(path);
}
