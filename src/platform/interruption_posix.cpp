#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

// Raised by the processor on the very thread whose instruction failed. Such a signal cannot be
// held back there (the system would end the process at once, removing nothing), so workers
// leave it to be handled wherever it arises.
bool is_a_fault(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

// Every signal whose default action ends the process; with `faults` false, the faults left out.
sigset_t ending_signals(bool faults) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (ends_the_process_by_default(signal_number) && (faults || !is_a_fault(signal_number))) {
      // The C library keeps a few real-time signals for itself and refuses them here.
      sigaddset(&set, signal_number);
    }
  }
  return set;
}

// Set once, before any handler is installed.
void (*clean_up_before_ending)() = nullptr;

void on_interruption(int signal_number) {
  const int saved_errno = errno;
  clean_up_before_ending();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  // Held back until the handler returns; then the default action ends the process. A fault
  // raised by an instruction also comes again when that instruction is retried.
  raise(signal_number);
  errno = saved_errno;
}

// Restores the thread's signal mask however the scope is left.
class HeldBackInterruptions {
 public:
  HeldBackInterruptions() {
    const sigset_t held_back = ending_signals(false);
    pthread_sigmask(SIG_BLOCK, &held_back, &saved_);
  }
  ~HeldBackInterruptions() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  HeldBackInterruptions(const HeldBackInterruptions&) = delete;
  HeldBackInterruptions& operator=(const HeldBackInterruptions&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

void clean_up_when_interrupted(void (*clean_up)()) {
  clean_up_before_ending = clean_up;
  struct sigaction action {};
  action.sa_handler = on_interruption;
  // One handler at a time on a thread: a second signal waits until the first has ended the run.
  action.sa_mask = ending_signals(true);
  action.sa_flags = SA_RESTART;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (!sigismember(&action.sa_mask, signal_number)) continue;
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) continue;
    // A signal the caller chose to ignore, as nohup does with SIGHUP, stays ignored.
    if (previous.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
}

void start_threads_holding_back_interruptions(const std::function<void()>& start_threads) {
  const HeldBackInterruptions held_back;
  start_threads();
}

void stop_when_reader_gone(int error_number) {
  // A worker holds SIGPIPE back, so the signal its write raised stays with it; sent to the
  // process instead, it reaches the thread that handles interruptions, and ends the run as it
  // would have on that thread. Ignored, it stays ignored and the run goes on.
  if (error_number == EPIPE) kill(getpid(), SIGPIPE);
}

void wait_for_the_end() {
  for (;;) pause();
}
