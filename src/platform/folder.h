#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

// The working folder's entries: on a system that has no `dir` of its own to list them (every
// system but Windows), with their kinds, sizes and times; on Windows, their names alone, beside
// what dir lists.

struct FolderEntry {
  std::string name;
  bool is_folder = false;
  std::uint64_t size = 0;
  std::tm modified{};  // In local time.
};

struct FolderContents {
  std::vector<FolderEntry> entries;  // In the order the system gives them.
  std::uint64_t free_bytes = 0;      // Free to this user on the folder's volume; 0 when unknown.
};

// Reads the entries of the working folder whose names `wanted` accepts, "." and ".." among
// them, following symbolic links; links that point nowhere are left out, and a link whose target
// cannot be looked into (a loop, no permission) is taken as itself. A folder that cannot be read
// is told by its full path.
[[nodiscard]] Failure read_working_folder(const std::function<bool(std::string_view)>& wanted,
                                          FolderContents& contents);

// The working folder's full path, as messages and (on Windows) dir's header name it.
[[nodiscard]] std::string working_folder_path();

// The names of the working folder's entries that dir lists (it leaves out hidden and system
// entries unless asked), as Windows gives them, in its order, and whether there are any.
// Windows only.
struct FolderNames {
  std::vector<std::string> names;
  bool any_listed_by_dir = false;
};

// Reads the names of the entries of the working folder that dir lists, "." and ".." among them
// where the folder has them (a drive's root has not). A folder that cannot be read is told by
// its full path.
[[nodiscard]] Failure read_working_folder_names(FolderNames& names);
