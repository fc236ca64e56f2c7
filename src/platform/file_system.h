#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

// The file operations the rooms above build on, each in one system's terms behind one
// interface. Names are UTF-8 and relative to the working folder; failures are errno values
// (carried in a Failure where the reason can also be the program's own words), so messages
// read the same on every system.
namespace file_system {

// Creates `name`, which must not exist yet, for writing bytes as they are (no line-end
// translation), with the permissions a plain creation gives. Returns a descriptor, or -1 with
// errno set.
[[nodiscard]] int create_new(const std::string& name);

// Creates a file with no name in the working folder, for writing, where the system can give it
// a name later (name_unnamed); a run that ends before then leaves nothing of it behind. Returns a
// descriptor, or -1 with errno set (EOPNOTSUPP where the system or the folder's file system has
// no such files).
[[nodiscard]] int create_unnamed();

// Gives the unnamed file behind `fd` the name `name`, which must not exist yet (EEXIST if it
// does). 0, or errno.
[[nodiscard]] int name_unnamed(int fd, const std::string& name);

// Which file system the working folder lies on, so that what one can do (make files with no
// name, and name them) is learnt once for each; nothing where that cannot be told.
[[nodiscard]] std::optional<std::uint64_t> working_folder_file_system();

// Writes all of `bytes`; false with errno set when that failed.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Writes all of `bytes` at `offset`. 0, or errno.
[[nodiscard]] int write_all_at(int fd, std::uint64_t offset, std::string_view bytes);

// Makes the file `size` bytes long; what is never written reads as zeros. 0, or errno.
[[nodiscard]] int resize(int fd, std::uint64_t size);

// Starts writing the file's data out to the disk without waiting for it, where the system can.
void start_writing_out(int fd);

// Waits until the file's data is on the disk. 0, or errno.
[[nodiscard]] int flush_to_disk(int fd);

// 0, or errno.
[[nodiscard]] int close_file(int fd);

// Puts `from` in the place of `to`, replacing a file of that name in one step. 0, or errno.
// Throws nothing and takes no memory of the program's own, so that the thread naming flushed
// files can go on when memory runs out.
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

  // Why the file could not be opened (ENOENT, "not a regular file", ...), if it could not.
  [[nodiscard]] const Failure& failure() const { return failure_; }
  // Whether it could not be opened because there was no file of that name when it was looked
  // for; not when one vanished between being looked for and being opened.
  [[nodiscard]] bool missing() const { return missing_; }
  // The size it had when opened.
  [[nodiscard]] std::uint64_t size() const { return size_; }

  // Reads up to `count` bytes from `offset` into `into`, fewer only where the file (or its size
  // when opened) ends first; `got` says how many. 0, or errno.
  [[nodiscard]] int read_at(std::uint64_t offset, char* into, std::size_t count,
                            std::size_t& got) const {
    got = 0;
    if (offset >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    while (got < count) {
      std::size_t piece = 0;
      if (const int error_number = read_some(offset + got, into + got, count - got, piece)) {
        return error_number;
      }
      if (piece == 0) break;
      got += piece;
    }
    return 0;
  }

  // Whether the file's size or the time it was last written is no longer what it was when it
  // was opened: another program cut it short, rewrote it or added to it. True where that cannot
  // be told.
  [[nodiscard]] bool changed_since_opened() const;

  // The name of the descriptor opened and checked, under which any code of this process opens
  // this very file, whatever takes its name meanwhile; nothing where descriptors have no names
  // (Windows, or Linux without /proc).
  [[nodiscard]] std::optional<std::string> descriptor_name() const;

  // The file's own name as a library's narrow file functions spell it, or nothing where they
  // cannot: on Windows, a name beyond ASCII where the process's code page is not UTF-8.
  [[nodiscard]] std::optional<std::string> library_name() const;

 private:
  // Reads some of `count` bytes at `offset`, `got` of them, none at the file's end. 0, or errno.
  [[nodiscard]] int read_some(std::uint64_t offset, char* into, std::size_t count,
                              std::size_t& got) const;

  Failure failure_;
  bool missing_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t modified_ = 0;  // When it was last written, in the system's own units.
  int fd_ = -1;
  std::string name_;
};

// Whether a library may map a file that others can change while it reads it. Windows refuses to
// shorten a mapped file; elsewhere a mapped file that another program cuts short ends the process
// that reads it, with SIGBUS.
#ifdef _WIN32
inline constexpr bool kMappedFilesKeepTheirSize = true;
#else
inline constexpr bool kMappedFilesKeepTheirSize = false;
#endif

// A file in memory that only this process holds, for a library that reads files by name: no
// other process can change it or cut it short while the library reads or maps it. What is never
// written reads as zeros and takes no memory.
class MemoryFile {
 public:
  // A file of `size` bytes, or a failure where the system has no such files or no name for them
  // (no /proc), or where a file-size limit forbids the size.
  explicit MemoryFile(std::uint64_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // What kept the file from being made, if anything did.
  [[nodiscard]] const Failure& failure() const { return failure_; }
  // Writes `count` bytes at `offset`, within the size. 0, or errno.
  [[nodiscard]] int write_at(std::uint64_t offset, const char* bytes, std::size_t count);
  // The name under which any code of this process opens the file.
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  Failure failure_;
  int fd_ = -1;
  std::string name_;
};

}  // namespace file_system
