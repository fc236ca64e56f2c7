#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file to be written: its name in the working folder and all of its bytes.
struct FileContent {
  std::string name;
  std::string_view bytes;
};

// Puts each file's bytes into its working-folder file so that the file is either left as it was
// or holds all of its bytes, never part of them: the bytes go to a hidden temporary file first,
// which is flushed to the disk and then renamed over the name, in the order given. All the
// temporaries are written before any is flushed, so that the disk's journal commits can serve
// them together. A new file gets the permissions a plain file creation gives. A symbolic link
// in a file's place is replaced, not followed.
//
// Returns, for each file in order, the system's error text when it could not be written (its
// temporary then removed), or nothing when it was.
[[nodiscard]] std::vector<std::optional<std::string>> replace_files(
    const std::vector<FileContent>& files);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every temporary file being written at that
// moment and then end the process by the same signal, as its default action would, so that the
// caller sees an interrupted run. Call once, before any file is written.
void remove_temporaries_when_interrupted();

// Runs `start_threads` with those signals held back in the calling thread; the threads it
// starts hold them back for good. Worker threads are started this way, so that an interruption
// is always handled by the main thread, which can then wait for a worker to finish creating a
// file before it removes it.
void start_threads_holding_back_interruptions(const std::function<void()>& start_threads);
