#pragma once

#include <functional>

// Makes an interruption of the run (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGPROF and SIGVTALRM; on Windows, Ctrl-C, Ctrl-Break and the console closing)
// remove every temporary file being written at that moment and then end the process as that
// interruption would have, so that the caller sees an interrupted run. Call once, before any file
// is written.
void remove_temporaries_when_interrupted();

// Runs `start_threads` so that the threads it starts never handle an interruption themselves:
// it is always handled by the thread that called this, which can then wait for a worker to
// finish creating a file before it removes it.
void start_threads_holding_back_interruptions(const std::function<void()>& start_threads);

// Removes every temporary the whole-file writer has in flight and keeps it from creating more.
// Safe in a signal handler: no locks, no allocation. Waits for other threads that are creating
// a file at that moment.
void remove_temporaries_in_flight();

// Ends the run as a closed pipe ends it, from any thread, when a write failed with
// `error_number` because the pipe's reader has gone (EPIPE); does nothing otherwise, or where the
// system has no such signal.
void stop_when_reader_gone(int error_number);
