#pragma once

#include <cstddef>
#include <cstdint>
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

// One regular file opened for reading, whose reads never go past the size it had when it was
// opened: a file that grows meanwhile costs no more, and one cut short gives short reads.
// Only a regular file is opened, so nothing waits for a FIFO's writer or touches a device, and
// what is read is the file that was checked, whatever else later takes its name.
class ReadableFile {
 public:
  explicit ReadableFile(const std::string& name);
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // Why the file could not be opened ("No such file or directory", "not a regular file", ...),
  // or empty when it was.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // Whether it could not be opened because there is no file of that name.
  [[nodiscard]] bool missing() const { return missing_; }
  // The size it had when opened.
  [[nodiscard]] std::uint64_t size() const { return size_; }

  // Reads up to `count` bytes from `offset` into `into`, fewer only where the file (or its size
  // when opened) ends first; `got` says how many. 0, or errno.
  [[nodiscard]] int read_at(std::uint64_t offset, char* into, std::size_t count,
                            std::size_t& got) const;

  // A name under which another library can open this same file for itself, or nothing where
  // the system gives none.
  [[nodiscard]] std::optional<std::string> shared_name() const;

 private:
  std::string failure_;
  bool missing_ = false;
  std::uint64_t size_ = 0;
  int fd_ = -1;
#ifdef _WIN32
  std::string name_;
#endif
};

// The whole content of `name`, or nothing with errno set.
[[nodiscard]] std::optional<std::string> read_whole(const std::string& name);

}  // namespace file_system
