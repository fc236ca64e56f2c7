#include "files/whole_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "platform/interruption.h"

namespace {

// A thread fills in a claimed slot, marks it kCreating, and only then checks for an
// interruption and creates the file. The handler first flags the interruption, then waits for
// other threads to leave kCreating: a thread it sees in kClaimed will find the flag, free its
// slot and create nothing, and one it sees in kCreating gets its file made before the handler
// removes it. So no temporary can appear after the handler has looked. A thread that finds the
// flag goes no further (wait_for_the_end): what failed for it, failed because the run is ending.
enum SlotState : int { kFree, kClaimed, kCreating, kCreated };

constexpr std::size_t kNameSize = 64;
// The most files (or callers with none) that may wait for the flushing thread before the next
// caller waits too, where descriptors allow as many: enough for one flush of the disk to serve
// a few dozen small files, few enough that a waiting group's descriptors stay few.
constexpr std::size_t kMostFilesWaiting = 64;
// Room for every temporary a run can have at once: at most 256 workers write an image's three
// planes each, or hold one image's copy (768), the flushing thread holds two groups of up to
// kMostFilesWaiting + 2 files (one waiting and one being flushed: a caller hands in at most three),
// and the listing has one.
constexpr std::size_t kSlots = 1024;
static_assert(256 * 3 + 2 * (kMostFilesWaiting + 2) + 1 <= kSlots);

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<const void*> owner{nullptr};
  char name[kNameSize];
};

std::array<Slot, kSlots> slots;
std::atomic<bool> interrupted{false};

// Stands for the current thread; its address is unique among living threads.
thread_local char this_thread_mark;

Slot* claim_slot(const std::string& name) {
  for (Slot& slot : slots) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kClaimed)) {
      std::snprintf(slot.name, kNameSize, "%s", name.c_str());
      slot.owner.store(&this_thread_mark);
      slot.state.store(kCreating);
      return &slot;
    }
  }
  return nullptr;
}

// Hidden, so that a listing taken meanwhile does not show it, and named with no image
// extension, so that it could never be taken for an image. Made in `name`'s own room where it
// has kNameSize, so that the flushing thread can name a temporary without memory.
void make_temporary_name(std::string& name) {
  static std::atomic<unsigned> counter{0};
  char text[kNameSize];
  std::snprintf(text, sizeof text, ".planesplit-%lu-%u.tmp", file_system::process_id(), counter++);
  name.assign(text);
}

// Makes a temporary in a claimed slot with `make` (which creates or links the file under the name
// it is given); returns what `make` returned, or -1 with errno set and the slot freed.
template <typename Make>
int make_temporary(Slot*& slot, std::string& name, const Make& make) {
  for (;;) {
    make_temporary_name(name);
    slot = claim_slot(name);
    if (slot == nullptr) {
      errno = EMFILE;
      return -1;
    }
    const int made = interrupted.load() ? -1 : make(name);
    const int error_number = errno;
    if (made >= 0) {
      slot->state.store(kCreated);
      return made;
    }
    slot->state.store(kFree);
    slot = nullptr;
    // Only once its slot is free: the interruption's handler waits for it.
    if (interrupted.load()) wait_for_the_end();
    errno = error_number;
    if (errno != EEXIST) return -1;
  }
}

// Creates a temporary in a claimed slot; returns its descriptor, or -1 with errno set and the
// slot freed.
int create_temporary(Slot*& slot, std::string& name) {
  return make_temporary(slot, name, file_system::create_new);
}

// Links the file with no name behind `fd` to a temporary in a claimed slot; 0, or -1 with errno
// set and the slot freed.
int link_temporary(int fd, Slot*& slot, std::string& name) {
  return make_temporary(slot, name, [fd](const std::string& temporary) {
    errno = file_system::name_unnamed(fd, temporary);
    return errno == 0 ? 0 : -1;
  });
}

// Whether files with no name can be made and then named in the working folder. Tried once, with
// a hidden temporary removed at once: a system may make such a file and still refuse to link it
// (a /proc that cannot be linked from, a file system in user space without links), and a plane
// that could not take its name would fail where a named temporary would not.
bool unnamed_files_can_be_named() {
  static const bool can = [] {
    std::string name;
    name.reserve(kNameSize);  // Nothing after the file is made may throw.
    const int fd = file_system::create_unnamed();
    if (fd < 0) return false;
    Slot* slot = nullptr;
    const bool linked = link_temporary(fd, slot, name) == 0;
    (void)file_system::close_file(fd);
    if (linked) {
      file_system::remove(name.c_str());
      slot->state.store(kFree);
    }
    return linked;
  }();
  return can;
}

// One file on its way, open while it is written and flushed: a file with no name, which nothing
// outlives, or, where the system has none, a named temporary with a slot.
struct Pending {
  Slot* slot = nullptr;
  std::string temporary;
  int fd = -1;
  bool unnamed = false;
  int error_number = 0;  // What went wrong, once something has; the file is then gone.
};

void give_up(Pending& file, int error_number) {
  // The interruption removed the temporary under this thread: nothing failed but the run.
  if (interrupted.load()) wait_for_the_end();
  if (file.fd >= 0) (void)file_system::close_file(file.fd);
  file.fd = -1;
  if (file.slot != nullptr) {
    file_system::remove(file.temporary.c_str());
    file.slot->state.store(kFree);
    file.slot = nullptr;
  }
  file.error_number = error_number;
}

// Opens the file that takes the bytes first: one with no name where the folder has such files,
// so that even a run killed outright leaves nothing behind, else a named temporary (which also
// stands in when making one fails for want of a descriptor or of room, and says why if it fails
// too).
int open_for_writing(Pending& file) {
  if (unnamed_files_can_be_named()) {
    // Room for the temporary it may need once flushed, taken now: the flushing thread names it.
    file.temporary.reserve(kNameSize);
    file.fd = file_system::create_unnamed();
    file.unnamed = file.fd >= 0;
    if (file.unnamed) return file.fd;
  }
  return file.fd = create_temporary(file.slot, file.temporary);
}

Pending create_and_write(std::string_view bytes) {
  Pending file;
  if (open_for_writing(file) < 0) {
    file.error_number = errno;
  } else if (!file_system::write_all(file.fd, bytes)) {
    give_up(file, errno);
  }
  return file;
}

// Asks the system to start writing every temporary out at once, so that the first flush waits
// for all of them and commits them together, leaving little for the others to do.
void start_writing_out(const std::vector<Pending>& files) {
  for (const Pending& file : files) {
    if (file.error_number == 0) file_system::start_writing_out(file.fd);
  }
}

void close_and_rename(Pending& file, const std::string& name) {
  const int fd = file.fd;
  file.fd = -1;
  if (const int error_number = file_system::close_file(fd)) return give_up(file, error_number);
  if (const int error_number = file_system::replace(file.temporary, name)) {
    return give_up(file, error_number);
  }
  file.slot->state.store(kFree);
  file.slot = nullptr;
}

// Names a flushed file that has none: straight away where its name is free; else under a named
// temporary renamed over the name, so that the name holds its earlier file until then.
void give_name(Pending& file, const std::string& name) {
  const int error_number = file_system::name_unnamed(file.fd, name);
  if (error_number == 0) {
    // Its bytes are on the disk already: closing it can tell nothing more of them.
    (void)file_system::close_file(file.fd);
    file.fd = -1;
    return;
  }
  if (error_number != EEXIST) return give_up(file, error_number);
  if (link_temporary(file.fd, file.slot, file.temporary) < 0) return give_up(file, errno);
  close_and_rename(file, name);
}

void flush_close_and_rename(Pending& file, const std::string& name) {
  if (file.error_number != 0) return;
  if (const int error_number = file_system::flush_to_disk(file.fd)) {
    return give_up(file, error_number);
  }
  if (file.unnamed) return give_name(file, name);
  close_and_rename(file, name);
}

// Removes every temporary still on its way, as when an exception cuts the writing short.
void give_up_all(std::vector<Pending>& files) {
  for (Pending& file : files) {
    if (file.slot != nullptr || file.fd >= 0) give_up(file, ECANCELED);
  }
}

// Writes every file's temporary and starts writing them all out to the disk.
std::vector<Pending> write_temporaries(const std::vector<FileContent>& files) {
  std::vector<Pending> pending;
  pending.reserve(files.size());
  try {
    for (const FileContent& file : files) pending.push_back(create_and_write(file.bytes));
  } catch (...) {
    give_up_all(pending);
    throw;
  }
  start_writing_out(pending);
  return pending;
}

}  // namespace

std::vector<Failure> replace_files(const std::vector<FileContent>& files) {
  std::vector<Pending> pending = write_temporaries(files);
  try {
    std::vector<Failure> failures;
    failures.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      flush_close_and_rename(pending[i], files[i].name);
      failures.push_back(pending[i].error_number == 0
                             ? Failure{}
                             : Failure::because(pending[i].error_number).of(files[i].name));
    }
    return failures;
  } catch (...) {
    give_up_all(pending);
    throw;
  }
}

// One caller's files: their temporaries, names (in their failures, made up front so that the
// flushing thread needs no memory) and the caller to tell.
struct GroupFlusher::Batch {
  std::vector<Pending> files;
  std::vector<Failure> failures;
  std::vector<std::string> keys;
  Written then;

  void flush() {
    for (std::size_t i = 0; i < files.size(); ++i) {
      flush_close_and_rename(files[i], failures[i].file);
      failures[i].error_number = files[i].error_number;
      failures[i].happened = files[i].error_number != 0;
    }
  }

  [[nodiscard]] bool told() {
    try {
      then(std::move(failures));
      return true;
    } catch (...) {
      return false;
    }
  }
};

GroupFlusher::GroupFlusher(NameKey key, std::size_t descriptors) : key_(key) {
  // Each group may pass its bound by two files, as a caller hands in up to three.
  const std::size_t per_group = descriptors / 2;
  if (per_group < 5) return;
  most_files_waiting_ = std::min(per_group - 2, kMostFilesWaiting);
  // Taking a group swaps the two, so the flushing thread never needs memory.
  waiting_.reserve(most_files_waiting_ + 1);
  flushing_.reserve(most_files_waiting_ + 1);
  start_threads_holding_back_interruptions([this] {
    try {
      flusher_ = std::thread([this] { flush_groups(); });
    } catch (const std::exception&) {
      // Out of threads, or of memory to start one: each caller flushes its own files.
    }
  });
}

GroupFlusher::~GroupFlusher() { (void)finish(); }

void GroupFlusher::replace_later(const std::vector<FileContent>& files, Written then) {
  Batch batch;
  batch.failures.reserve(files.size());
  batch.keys.reserve(files.size());
  for (const FileContent& file : files) {
    batch.failures.push_back(Failure{}.of(file.name));
    batch.keys.push_back(key_(file.name));
  }
  batch.then = std::move(then);
  batch.files = write_temporaries(files);
  if (!flusher_.joinable()) {
    batch.flush();
    const bool told = batch.told();
    const std::lock_guard lock(mutex_);
    all_told_ = all_told_ && told;
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return files_waiting_ < most_files_waiting_; });
  files_waiting_ += std::max<std::size_t>(files.size(), 1);
  waiting_.push_back(std::move(batch));
  changed_.notify_all();
}

bool GroupFlusher::waits_for(const std::string& key) const {
  const auto holds_key = [&key](const Batch& batch) {
    return std::find(batch.keys.begin(), batch.keys.end(), key) != batch.keys.end();
  };
  return std::any_of(waiting_.begin(), waiting_.end(), holds_key) ||
         std::any_of(flushing_.begin(), flushing_.end(), holds_key);
}

void GroupFlusher::wait_until_replaced(std::string_view name) {
  const std::string key = key_(name);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, &key] { return !waits_for(key); });
}

void GroupFlusher::flush_groups() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
    if (waiting_.empty()) return;
    flushing_.swap(waiting_);
    files_waiting_ = 0;
    changed_.notify_all();
    lock.unlock();
    for (Batch& batch : flushing_) batch.flush();
    bool told = true;
    for (Batch& batch : flushing_) told = batch.told() && told;
    lock.lock();
    all_told_ = all_told_ && told;
    flushing_.clear();
    changed_.notify_all();
  }
}

bool GroupFlusher::finish() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  const std::lock_guard lock(mutex_);
  return all_told_;
}

ScratchFile::ScratchFile(std::uint64_t size) {
  Slot* slot = nullptr;
  fd_ = create_temporary(slot, name_);
  if (fd_ < 0) {
    failure_ = Failure::because(errno);
    return;
  }
  slot_ = slot - slots.data();
  if (const int error_number = file_system::resize(fd_, size)) {
    failure_ = Failure::because(error_number);
    remove_and_free();
  }
}

ScratchFile::~ScratchFile() { remove_and_free(); }

int ScratchFile::write_at(std::uint64_t offset, const char* bytes, std::size_t count) {
  return file_system::write_all_at(fd_, offset, {bytes, count});
}

int ScratchFile::close() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 ? 0 : file_system::close_file(fd);
}

void ScratchFile::remove_and_free() {
  (void)close();
  if (slot_ < 0) return;
  file_system::remove(name_.c_str());
  slots[static_cast<std::size_t>(slot_)].state.store(kFree);
  slot_ = -1;
}

void remove_temporaries_in_flight() {
  interrupted.store(true);
  for (Slot& slot : slots) {
    // A thread creating its file finishes that first, unless it is the very thread that was
    // interrupted to run this, which will never go on.
    while (slot.state.load() == kCreating && slot.owner.load() != &this_thread_mark) {
    }
    const int state = slot.state.load();
    if (state == kCreating || state == kCreated) file_system::remove(slot.name);
  }
}
