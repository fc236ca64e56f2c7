#include <windows.h>

#include <atomic>

#include "platform/interruption.h"
#include "platform/windows_support.h"

namespace {

// Set once, before the handler is installed.
void (*clean_up_before_ending)() = nullptr;
std::atomic<bool> stopping{false};

// Windows runs this on a thread of its own, which may lock and wait. Returning FALSE hands the
// event on to the default handler, which ends the process as Ctrl-C would have.
BOOL WINAPI on_console_event(DWORD) {
  stopping.store(true);
  clean_up_before_ending();
  return FALSE;
}

}  // namespace

int handle_interruptions_on_a_thread(void (*clean_up)()) {
  clean_up_before_ending = clean_up;
  return SetConsoleCtrlHandler(on_console_event, TRUE) ? 0 : errno_from_windows(GetLastError());
}

bool run_is_stopping() { return stopping.load(); }

void wait_for_the_end() {
  for (;;) Sleep(INFINITE);
}

// Windows has no signal for a pipe whose reader has gone: the write fails and the run goes on.
void stop_when_reader_gone(int) {}
