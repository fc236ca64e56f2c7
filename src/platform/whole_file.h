#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Puts `bytes` into the working-folder file `name` so that the file is either left as it was
// or holds all of `bytes`, never part of them: the bytes go to a hidden temporary file first,
// which is flushed to the disk and then renamed over `name`. A new file gets the permissions a
// plain file creation gives. A symbolic link named `name` is replaced, not followed.
//
// Returns the system's error text when the file could not be written; the temporary is then
// removed.
[[nodiscard]] std::optional<std::string> replace_file(const std::string& name,
                                                      std::string_view bytes);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every temporary file being written at that
// moment and then end the process by the same signal, as its default action would, so that the
// caller sees an interrupted run. Call once, before any file is written.
void remove_temporaries_when_interrupted();

// Runs `start_threads` with those signals held back in the calling thread; the threads it
// starts hold them back for good. Worker threads are started this way, so that an interruption
// is always handled by the main thread, which can then wait for a worker to finish creating a
// file before it removes it.
void start_threads_holding_back_interruptions(const std::function<void()>& start_threads);
