#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/interruption.h"

namespace {

// Signals whose default action is not to end the process, and the two no program can catch.
bool ends_the_process_by_default(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

bool is_ignored(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Every signal whose default action ends the process, but those the caller chose to ignore, as
// nohup does with SIGHUP: they stay ignored.
sigset_t interruptions() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (ends_the_process_by_default(signal_number) && !is_ignored(signal_number)) {
      // The C library keeps a few real-time signals for itself and refuses them here.
      sigaddset(&set, signal_number);
    }
  }
  return set;
}

// Set once, before the thread that reads them starts.
void (*clean_up_before_ending)() = nullptr;
sigset_t waited_for;
std::atomic<bool> stopping{false};

// Ends the process by the signal's default action, taken on this thread, the only one that then
// lets it through.
[[noreturn]] void end_by(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  // Not reached: the default action of every signal waited for ends the process.
  _exit(128 + signal_number);
}

void* wait_for_an_interruption(void*) {
  int signal_number = 0;
  while (sigwait(&waited_for, &signal_number) != 0) {
  }
  stopping.store(true);
  clean_up_before_ending();
  end_by(signal_number);
}

}  // namespace

int handle_interruptions_on_a_thread(void (*clean_up)()) {
  clean_up_before_ending = clean_up;
  waited_for = interruptions();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &waited_for, &before);
  // It removes a few files: a small stack is plenty, and leaves the memory to the work.
  constexpr std::size_t kStack = std::size_t{256} << 10;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStack);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error_number = pthread_create(&thread, &attributes, wait_for_an_interruption, nullptr);
  pthread_attr_destroy(&attributes);
  if (error_number != 0) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error_number;
}

bool run_is_stopping() { return stopping.load(); }

void wait_for_the_end() {
  for (;;) pause();
}

void stop_when_reader_gone(int error_number) {
  // The writing thread holds SIGPIPE back, so the signal its write raised stays with it; sent to
  // the process, it reaches the thread that waits for interruptions, and this one goes no
  // further. Ignored, it stays ignored and the run goes on.
  if (error_number != EPIPE || sigismember(&waited_for, SIGPIPE) != 1) return;
  kill(getpid(), SIGPIPE);
  wait_for_the_end();
}
