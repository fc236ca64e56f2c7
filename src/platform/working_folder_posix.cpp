#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/working_folder.h"

namespace {

// The folder the process started in, held open so that it can be gone back to even where its
// path has changed or cannot be read; -1 where it could not be opened.
int start_folder() {
  static const int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return folder;
}

}  // namespace

Failure why_not_a_folder(const std::string& path) {
  // Folders are checked before any is entered: the folder the process started in is held now.
  (void)start_folder();
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Failure::because(errno);
  if (!S_ISDIR(status.st_mode)) return Failure::because(ENOTDIR);
  return {};
}

int enter_folder(const std::string& path) {
  const int start = start_folder();
  if (path.rfind('/', 0) != 0 && start >= 0 && fchdir(start) != 0) return errno;
  return chdir(path.c_str()) == 0 ? 0 : errno;
}
