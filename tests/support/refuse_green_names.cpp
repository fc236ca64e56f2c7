// Preloaded into a run to refuse the green planes their names, as a file system with no room
// left for the change does: a link to a name that begins with "G_" and is not taken, and a
// rename to any such name, fail with ENOSPC. A link to a taken name still fails as it would
// (EEXIST), so that a run over earlier planes goes on to its rename. Every other call goes to
// the system as it came.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool names_a_green_plane(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash == nullptr ? path : slash + 1, "G_", 2) == 0;
}

bool is_taken(int folder, const char* name) {
  struct stat status;
  return fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int refused() {
  errno = ENOSPC;
  return -1;
}

}  // namespace

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  if (names_a_green_plane(to) && !is_taken(to_folder, to)) return refused();
  return static_cast<int>(syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
}

extern "C" int rename(const char* from, const char* to) {
  if (names_a_green_plane(to)) return refused();
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
