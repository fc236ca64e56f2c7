#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

// The working folder's entries with their kinds, sizes and times, for a system that has no
// `dir` of its own to list them (every system but Windows).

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
