#pragma once

#include <functional>

// Makes an interruption of the run (every signal whose default action ends the process, but for
// SIGKILL, which no program can catch, and any the caller had set to be ignored; on Windows,
// Ctrl-C, Ctrl-Break and the console closing) call `clean_up` and then end the process as that
// interruption would have, so that the caller sees an interrupted run. `clean_up` runs in a
// signal handler, so it may take no lock and no memory. Call once, before any file is written.
void clean_up_when_interrupted(void (*clean_up)());

// Runs `start_threads` so that the threads it starts never handle an interruption sent to the
// process themselves: it is handled by the thread that called this, which can then wait for a
// worker to finish creating a file before it removes it. A fault of a worker's own (SIGSEGV and
// the like) is handled on that worker, which creates nothing more.
void start_threads_holding_back_interruptions(const std::function<void()>& start_threads);

// Ends the run as a closed pipe ends it, from any thread, when a write failed with
// `error_number` because the pipe's reader has gone (EPIPE); does nothing otherwise, or where the
// system has no such signal.
void stop_when_reader_gone(int error_number);

// Keeps the calling thread from going on, for good, once the run is being ended by an
// interruption: whatever it would do next, or report, the ending itself has caused.
[[noreturn]] void wait_for_the_end();
