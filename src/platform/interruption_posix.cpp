#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/interruption.h"

namespace {

// Every signal whose default action ends the process and that a user, a shell, a job control
// system or a resource limit sends to say "stop".
constexpr std::array<int, 11> kInterruptions{SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,  SIGUSR1,
                                             SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM};

sigset_t interruption_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterruptions) sigaddset(&set, signal_number);
  return set;
}

void on_interruption(int signal_number) {
  const int saved_errno = errno;
  remove_temporaries_in_flight();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  // Held back until the handler returns; then the default action ends the process.
  raise(signal_number);
  errno = saved_errno;
}

// Restores the thread's signal mask however the scope is left.
class HeldBackInterruptions {
 public:
  HeldBackInterruptions() {
    const sigset_t held_back = interruption_set();
    pthread_sigmask(SIG_BLOCK, &held_back, &saved_);
  }
  ~HeldBackInterruptions() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  HeldBackInterruptions(const HeldBackInterruptions&) = delete;
  HeldBackInterruptions& operator=(const HeldBackInterruptions&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

void remove_temporaries_when_interrupted() {
  struct sigaction action {};
  action.sa_handler = on_interruption;
  action.sa_mask = interruption_set();
  for (const int signal_number : kInterruptions) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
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
