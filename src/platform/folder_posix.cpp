#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/folder.h"

namespace {

constexpr const char* kWorkingFolder = ".";

std::uint64_t free_bytes_of_volume() {
  struct statvfs volume {};
  if (statvfs(kWorkingFolder, &volume) != 0) return 0;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

FolderEntry entry_of(const char* name, const struct stat& status) {
  FolderEntry entry{name, S_ISDIR(status.st_mode), static_cast<std::uint64_t>(status.st_size), {}};
  localtime_r(&status.st_mtime, &entry.modified);
  return entry;
}

// An entry's details, through a symbolic link where it is one. A link that points nowhere, or an
// entry gone meanwhile, is left out; one whose target cannot be looked into (a loop of links, a
// folder closed to this user) is taken by its own details, as dir lists what it cannot look into,
// so that the run tells what is wrong with it rather than losing it.
bool entry_details(int folder, const char* name, struct stat& status) {
  if (fstatat(folder, name, &status, 0) == 0) return true;
  return errno != ENOENT && fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::string working_folder_path() {
  const std::unique_ptr<char, void (*)(void*)> path(realpath(kWorkingFolder, nullptr), std::free);
  return path ? std::string(path.get()) : std::string(kWorkingFolder);
}

Failure read_working_folder(const std::function<bool(std::string_view)>& wanted,
                            FolderContents& contents) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(kWorkingFolder), closedir);
  if (!dir) return Failure::because(errno).of(working_folder_path());
  errno = 0;
  while (const dirent* item = readdir(dir.get())) {
    struct stat status {};
    if (wanted(item->d_name) && entry_details(dirfd(dir.get()), item->d_name, status)) {
      contents.entries.push_back(entry_of(item->d_name, status));
    }
    errno = 0;
  }
  if (errno != 0) return Failure::because(errno).of(working_folder_path());
  contents.free_bytes = free_bytes_of_volume();
  return {};
}
