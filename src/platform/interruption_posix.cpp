#include <signal.h>

#include <array>

#include "platform/interruption.h"

namespace {

constexpr std::array<int, 4> kInterruptions{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t interruption_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterruptions) sigaddset(&set, signal_number);
  return set;
}

void on_interruption(int signal_number) {
  remove_temporaries_in_flight();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  // Held back until the handler returns; then the default action ends the process.
  raise(signal_number);
}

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
  const sigset_t held_back = interruption_set();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &held_back, &saved);
  start_threads();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}
