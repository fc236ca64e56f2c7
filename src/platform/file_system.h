#pragma once

#include <optional>
#include <string>
#include <string_view>

// The file operations the rest of platform/ builds on, each in one system's terms behind one
// interface. Names are UTF-8 and relative to the working folder; failures are errno values, so
// messages read the same on every system.
namespace file_system {

// Creates `name`, which must not exist yet, for writing bytes as they are (no line-end
// translation), with the permissions a plain creation gives. Returns a descriptor, or -1 with
// errno set.
[[nodiscard]] int create_new(const std::string& name);

// Writes all of `bytes`; false with errno set when that failed.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Starts writing the file's data out to the disk without waiting for it, where the system can.
void start_writing_out(int fd);

// Waits until the file's data is on the disk. 0, or errno.
[[nodiscard]] int flush_to_disk(int fd);

// 0, or errno.
[[nodiscard]] int close_file(int fd);

// Puts `from` in the place of `to`, replacing a file of that name in one step. 0, or errno.
[[nodiscard]] int replace(const std::string& from, const std::string& to);

// Removes the file `name`; safe to call from a signal handler.
void remove(const char* name);

// A number that tells this process from every other one running.
[[nodiscard]] unsigned long process_id();

// Why `name` cannot be read as a file: ENOENT, EACCES, EISDIR and the like, or 0 when it can.
[[nodiscard]] int unreadable_reason(const std::string& name);

// The name under which the image library can open `name` itself, or nothing when the library
// cannot take it and the file's bytes must be handed over instead.
[[nodiscard]] std::optional<std::string> name_for_image_library(const std::string& name);

// The whole content of `name`, or nothing with errno set.
[[nodiscard]] std::optional<std::string> read_whole(const std::string& name);

}  // namespace file_system
