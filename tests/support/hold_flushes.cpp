// Preloaded into a run to hold it where it flushes a file to the disk: from the flush that
// PLANESPLIT_HOLD_FROM_FLUSH counts (1 is the run's first) on, each flushing thread says so with
// one line on standard output and then waits there for good; earlier flushes are made. A signal
// sent after that line always finds the run with its temporaries written, however fast or loaded
// the machine.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

extern "C" int fsync(int fd) {
  static std::atomic<long> flushes{0};
  const char* from = std::getenv("PLANESPLIT_HOLD_FROM_FLUSH");
  if (from == nullptr || ++flushes < std::atol(from))
    return static_cast<int>(syscall(SYS_fsync, fd));
  static const char kHolding[] = "holding a flush\n";
  (void)!write(STDOUT_FILENO, kHolding, sizeof kHolding - 1);
  for (;;) pause();
}
