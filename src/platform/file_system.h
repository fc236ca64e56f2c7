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

// The words for an error number these functions give: errno's, and on Windows the system's
// own words for its errors that errno has no value for.
[[nodiscard]] std::string error_text(int error_number);

// A number that tells this process from every other one running.
[[nodiscard]] unsigned long process_id();

// A private copy of one file's bytes, taken at one moment, for the image library to read: no
// other process can change it or cut it short while the library reads it, as one could the
// file itself (a file the library maps into memory and that shrinks under it ends the process).
// Only a regular file is copied, and nothing waits for a FIFO's writer or touches a device.
class FileSnapshot {
 public:
  explicit FileSnapshot(const std::string& name);
  ~FileSnapshot();
  FileSnapshot(const FileSnapshot&) = delete;
  FileSnapshot& operator=(const FileSnapshot&) = delete;

  // Why no copy could be taken ("No such file or directory", "not a regular file", ...), or
  // empty when it was.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // Whether no copy was taken because there is no file of that name.
  [[nodiscard]] bool missing() const { return missing_; }
  // A name under which the image library can open the copy itself, which lets it read the
  // file as a file (libjpeg then says when the data ends early), or nothing when it must be
  // handed the bytes instead.
  [[nodiscard]] const std::optional<std::string>& library_name() const { return library_name_; }
  // The copy's bytes, when there is no name for it.
  [[nodiscard]] const std::string& bytes() const { return bytes_; }

 private:
  std::string failure_;
  bool missing_ = false;
  std::optional<std::string> library_name_;
  std::string bytes_;
  int copy_fd_ = -1;
};

// The whole content of `name`, or nothing with errno set.
[[nodiscard]] std::optional<std::string> read_whole(const std::string& name);

}  // namespace file_system
