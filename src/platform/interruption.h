#pragma once

#include <functional>

// Makes an interruption of the run (SIGINT, SIGTERM, SIGHUP and SIGPIPE; on Windows, Ctrl-C,
// Ctrl-Break and the console closing) remove every temporary file being written at that moment
// and then end the process as that interruption would have, so that the caller sees an
// interrupted run. Call once, before any file is written.
void remove_temporaries_when_interrupted();

// Runs `start_threads` so that the threads it starts never handle an interruption themselves:
// it is always handled by the thread that called this, which can then wait for a worker to
// finish creating a file before it removes it.
void start_threads_holding_back_interruptions(const std::function<void()>& start_threads);

// Removes every temporary the whole-file writer has in flight and keeps it from creating more.
// Safe in a signal handler: no locks, no allocation. Waits for other threads that are creating
// a file at that moment.
void remove_temporaries_in_flight();
