#include <windows.h>

#include "platform/interruption.h"

namespace {

// Set once, before the handler is installed.
void (*clean_up_before_ending)() = nullptr;

// Windows runs this on a thread of its own, which may wait for the workers. Returning FALSE
// hands the event on to the default handler, which ends the process as Ctrl-C would have.
BOOL WINAPI on_console_event(DWORD) {
  clean_up_before_ending();
  return FALSE;
}

}  // namespace

void clean_up_when_interrupted(void (*clean_up)()) {
  clean_up_before_ending = clean_up;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Console events come on a thread of their own, so worker threads need not hold anything back.
void start_threads_holding_back_interruptions(const std::function<void()>& start_threads) {
  start_threads();
}

// Windows has no signal for a pipe whose reader has gone: the write fails and the run goes on.
void stop_when_reader_gone(int) {}

void wait_for_the_end() {
  for (;;) Sleep(INFINITE);
}
