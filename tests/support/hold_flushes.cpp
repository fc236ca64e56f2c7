// Preloaded into a run to hold it where it flushes a file to the disk: the run says so with one
// line on standard output and then waits there for good. A signal sent after that line always
// finds the run with its temporaries written, however fast or loaded the machine.
#include <unistd.h>

extern "C" int fsync(int) {
  static const char kHolding[] = "holding a flush\n";
  (void)!write(STDOUT_FILENO, kHolding, sizeof kHolding - 1);
  for (;;) pause();
}
