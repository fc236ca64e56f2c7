#pragma once

// Interruptions of the run: every signal whose default action ends the process, but for SIGKILL,
// which no program can catch, and any the caller had set to be ignored; on Windows, Ctrl-C,
// Ctrl-Break and the console closing. Each is handled on a thread of its own, an ordinary thread
// that may lock and wait, never inside a signal handler: there `clean_up` runs, and then the
// process ends as that interruption would have ended it, so that the caller sees an interrupted
// run.
//
// On POSIX systems the calling thread, and so every thread started after it, holds the signals
// back, and the one thread started here waits for them. A processor fault on a thread of the run
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS raised by an instruction, or SIGABRT from
// abort()) cannot be held back: it ends the process at once by its default action, cleaning up
// nothing. The same signals sent by another process are interruptions like any other.
//
// Call once, from the run's only thread, before any file is written. Returns 0, or why the thread
// could not be started (errno's value); the run then has no way to clean up and should not start.
[[nodiscard]] int handle_interruptions_on_a_thread(void (*clean_up)());

// Whether an interruption is being handled: set before `clean_up` starts. What fails from then on
// may have failed because the run is ending, and is not to be reported.
[[nodiscard]] bool run_is_stopping();

// Keeps the calling thread from going on, for good, once the run is stopping.
[[noreturn]] void wait_for_the_end();

// Ends the run as a closed pipe ends it, from any thread, when a write failed with
// `error_number` because the pipe's reader has gone (EPIPE): the calling thread goes no further.
// Does nothing otherwise, where SIGPIPE is ignored, or where the system has no such signal.
void stop_when_reader_gone(int error_number);
