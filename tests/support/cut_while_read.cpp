// Preloaded into a run to change one file while the run reads it, as a sync client, a download
// being rewritten or a second program may: PLANESPLIT_CHANGE_FILE, a name in the run's folder,
// is changed once, at the run's first read of that file at or past the offset
// PLANESPLIT_CHANGE_PAST (while planesplit weighs or copies it), or, where that is unset, when a
// library first opens it by a name through stdio (where the image library reads the file
// itself, no copy of it having been written). PLANESPLIT_CHANGE_TO says what it becomes: a
// number cuts it to that many bytes, "fifo" moves it aside and puts a FIFO in its place.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

std::atomic<bool> changed{false};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `status` is the file to change, as it was before any change.
bool is_the_file(const struct stat& status) {
  static const struct stat target = [] {
    struct stat found {};
    const char* name = std::getenv("PLANESPLIT_CHANGE_FILE");
    if (name == nullptr || stat(name, &found) != 0) found.st_ino = 0;
    return found;
  }();
  return target.st_ino != 0 && same_file(status, target);
}

void change_once() {
  if (changed.exchange(true)) return;
  const char* name = std::getenv("PLANESPLIT_CHANGE_FILE");
  const std::string to = std::getenv("PLANESPLIT_CHANGE_TO");
  if (to == "fifo") {
    if (rename(name, (std::string(name) + ".aside").c_str()) == 0) mkfifo(name, 0666);
  } else {
    (void)!truncate(name, std::atoll(to.c_str()));
  }
}

void maybe_change_at(int fd, off_t offset) {
  const char* past = std::getenv("PLANESPLIT_CHANGE_PAST");
  struct stat status {};
  if (past == nullptr || changed || offset < std::atoll(past) || fstat(fd, &status) != 0) return;
  if (is_the_file(status)) change_once();
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  maybe_change_at(fd, offset);
  return real(fd, into, count, offset);
}

extern "C" ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  return pread64(fd, into, count, offset);
}

extern "C" FILE* fopen64(const char* name, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  struct stat status {};
  if (std::getenv("PLANESPLIT_CHANGE_PAST") == nullptr && !changed && stat(name, &status) == 0 &&
      is_the_file(status)) {
    change_once();
  }
  return real(name, mode);
}

extern "C" FILE* fopen(const char* name, const char* mode) { return fopen64(name, mode); }
