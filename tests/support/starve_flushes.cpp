// Preloaded into a run to take memory away from the thread that flushes files: once a thread
// other than the main one has flushed a file, every allocation on it fails, as when memory runs
// out just then. The writer's flushing thread must still name and rename every file.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

namespace {
thread_local bool starved = false;
}  // namespace

extern "C" int fsync(int fd) {
  if (syscall(SYS_gettid) != getpid()) starved = true;
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" void* malloc(std::size_t size) {
  if (starved) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
