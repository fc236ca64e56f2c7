#pragma once

// Writing files so that none is ever left half-written, and so that an interruption leaves none
// of the writer's temporaries behind. What holds:
// - A file's bytes go first to a file with no name in the working folder, where the system has
//   such files (Linux, with /proc), or else to a hidden temporary (".planesplit-PID-N.tmp":
//   hidden from listings, no image extension). It is flushed to the disk before it takes the
//   file's name: a file with no name is linked to the name where the name is free, and every
//   other one goes through a hidden temporary renamed over the name. A name therefore holds its
//   earlier file or all of the new one. With files that have no name, a run killed outright
//   leaves a hidden temporary only if killed between a link and its rename, and a folder that
//   refuses every removal (append-only) keeps the one that tried linking at the first file.
// - Every hidden temporary is listed for as long as it exists: listed under a lock as it is
//   created or linked, taken off only after it has been renamed or removed.
// - remove_temporaries_in_flight() takes that lock for good, which waits for a thread creating a
//   file, and removes every temporary listed: none appears after it. A thread that would then
//   create, rename or remove one waits on the lock for the end of the process, so nothing the
//   stopping caused is reported from here.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/failure.h"

// One file to be written: its name in the working folder and all of its bytes.
struct FileContent {
  std::string name;
  std::string_view bytes;
};

// Puts each file's bytes into its working-folder file so that the file is either left as it was
// or holds all of its bytes, never part of them: the bytes go to a file of their own first, which
// is flushed to the disk and then given the name, in the order given. All of them are written
// before any is flushed, so that the disk's journal commits can serve them together. A new file
// gets the permissions a plain file creation gives. A symbolic link in a file's place is replaced,
// not followed.
//
// Returns, for each file in order, why it could not be written (its temporary then removed),
// said of the file's name, or an empty Failure when it was.
[[nodiscard]] std::vector<Failure> replace_files(const std::vector<FileContent>& files);

// Writes files as replace_files does, but leaves their flushes and renames to a thread of its
// own, which takes every file handed in while it was flushing as its next group, so that the
// disk's metadata writes serve many files at once, while the callers go on splitting. Files
// take their names in the order they were handed in, and each caller hears how its files fared,
// in that order too. Where no thread can be started, the caller flushes its files itself.
class GroupFlusher {
 public:
  // The form under which two names stand for one file, as a case-blind folder compares them.
  using NameKey = std::string (*)(std::string_view name);
  // Told, for each file in order, why it could not be written (its temporary then removed),
  // said of the file's name, or an empty Failure when it was.
  using Written = std::function<void(std::vector<Failure> failures)>;

  // The most files (or callers with none) that may wait for the flushing thread before the next
  // caller waits too, where descriptors allow as many: enough for one flush of the disk to serve
  // a few dozen small files, few enough that a waiting group's descriptors stay few.
  static constexpr std::size_t kMostFilesWaiting = 64;
  // The fewest descriptors the flushing thread starts with: two groups, each of one image's
  // three files and the two a caller's last three may pass the bound by.
  static constexpr std::size_t kLeastDescriptors = 2 * (3 + 2);

  // A file waiting for its flush keeps its descriptor open: the flushing thread takes no more
  // than `descriptors`. Where they would not hold one image's files in each group, no thread is
  // started.
  GroupFlusher(NameKey key, std::size_t descriptors);
  ~GroupFlusher();
  GroupFlusher(const GroupFlusher&) = delete;
  GroupFlusher& operator=(const GroupFlusher&) = delete;

  // Writes each file's bytes to its temporary now, and has `then` told once the files have
  // their names. `then` runs on the flushing thread; what escapes it is counted, not reported.
  // Waits while many files are waiting for a flush.
  void replace_later(const std::vector<FileContent>& files, Written then);

  // Waits until no file handed in under this name is still waiting for it, so that a reader
  // finds the file the earlier writer meant it to find.
  void wait_until_replaced(std::string_view name);

  // Waits until every file handed in has its name and every `then` has run; returns whether
  // every `then` ran to its end.
  [[nodiscard]] bool finish();

 private:
  struct Batch;

  void flush_groups();
  [[nodiscard]] bool waits_for(const std::string& key) const;

  const NameKey key_;
  std::size_t most_files_waiting_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch> waiting_;   // Handed in, not yet taken for a flush.
  std::vector<Batch> flushing_;  // The group being flushed.
  std::size_t files_waiting_ = 0;
  bool closing_ = false;
  bool all_told_ = true;
  std::thread flusher_;
};

struct ListedTemporary;

// A hidden temporary file in the working folder, for another program or a library to fill or
// read by name: the command interpreter fills the file its output is redirected to, and the image
// library reads an image's copy. Going out of scope removes it, and so does an interruption, as
// it removes every temporary.
class ScratchFile {
 public:
  // Made `size` bytes long, zeros where nothing is written, and open for write_at until close().
  explicit ScratchFile(std::uint64_t size = 0);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // What kept it from being made, if anything did.
  [[nodiscard]] const Failure& failure() const { return failure_; }
  [[nodiscard]] const std::string& name() const;
  // Writes `count` bytes at `offset`, within the size, while it is open. 0, or errno.
  [[nodiscard]] int write_at(std::uint64_t offset, const char* bytes, std::size_t count);
  // Closes it, so that others find all that was written. 0, or errno.
  [[nodiscard]] int close();

 private:
  void remove();

  std::unique_ptr<ListedTemporary> temporary_;
  Failure failure_;
  int fd_ = -1;
};

// Removes every temporary in flight and keeps the writer from creating more: the work of an
// interruption, before it ends the process. Waits for threads that are creating a file at that
// moment; takes no memory.
void remove_temporaries_in_flight();
