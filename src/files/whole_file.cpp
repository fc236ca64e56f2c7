#include "files/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/file_system.h"

// Room for a temporary's name.
constexpr std::size_t kNameSize = 64;

// A hidden temporary's name, listed for as long as a file may exist under it, so that an
// interruption can remove the file. Made where memory may be taken, its name's room too, so that
// naming and listing it take none: the flushing thread does both.
struct ListedTemporary {
  ListedTemporary() { name.reserve(kNameSize); }
  std::string name;
  ListedTemporary* previous = nullptr;
  ListedTemporary* next = nullptr;
  bool listed = false;
};

namespace {

// Every temporary listed, under one lock. A file is created and its name listed under the lock
// together, and an interruption takes the lock for good before it removes them: it finds every
// temporary that exists, none appears after it, and a thread that would create, rename or remove
// one afterwards waits for the end of the process, reporting nothing.
struct TemporaryList {
  std::mutex lock;
  ListedTemporary* first = nullptr;
};

TemporaryList& temporaries() {
  // Never destroyed: the lock may be held when the process ends.
  static auto* const list = new TemporaryList;
  return *list;
}

// Hidden, so that a listing taken meanwhile does not show it, and named with no image
// extension, so that it could never be taken for an image. Made in `name`'s own room, which holds
// kNameSize, so that the flushing thread can name a temporary without memory.
void make_temporary_name(std::string& name) {
  static std::atomic<unsigned> counter{0};
  char text[kNameSize];
  std::snprintf(text, sizeof text, ".planesplit-%lu-%u.tmp", file_system::process_id(), counter++);
  name.assign(text);
}

// Makes a file under a fresh temporary name with `make` (which creates or links the file under
// the name it is given) and lists it; returns what `make` returned, or -1 with errno set.
template <typename Make>
int make_temporary(ListedTemporary& temporary, const Make& make) {
  TemporaryList& list = temporaries();
  for (;;) {
    const std::lock_guard hold(list.lock);
    make_temporary_name(temporary.name);
    const int made = make(temporary.name);
    if (made >= 0) {
      temporary.next = list.first;
      if (list.first != nullptr) list.first->previous = &temporary;
      list.first = &temporary;
      temporary.listed = true;
      return made;
    }
    if (errno != EEXIST) return -1;
  }
}

// Takes the temporary off the list, once its file has another name; with `remove_file`, removes
// the file first.
void forget(ListedTemporary& temporary, bool remove_file) {
  TemporaryList& list = temporaries();
  const std::lock_guard hold(list.lock);
  if (remove_file) file_system::remove(temporary.name.c_str());
  (temporary.previous != nullptr ? temporary.previous->next : list.first) = temporary.next;
  if (temporary.next != nullptr) temporary.next->previous = temporary.previous;
  temporary.previous = temporary.next = nullptr;
  temporary.listed = false;
}

// Creates a temporary; returns its descriptor, or -1 with errno set.
int create_temporary(ListedTemporary& temporary) {
  return make_temporary(temporary, file_system::create_new);
}

// Links the file with no name behind `fd` to a temporary; 0, or -1 with errno set.
int link_temporary(int fd, ListedTemporary& temporary) {
  return make_temporary(temporary, [fd](const std::string& name) {
    errno = file_system::name_unnamed(fd, name);
    return errno == 0 ? 0 : -1;
  });
}

// Whether a file with no name can be made in the working folder and then named, tried with a
// hidden temporary removed at once: a system may make such a file and still refuse to link it
// (a /proc that cannot be linked from, a file system in user space without links), and a plane
// that could not take its name would fail where a named temporary would not.
bool try_naming_an_unnamed_file() {
  ListedTemporary temporary;
  const int fd = file_system::create_unnamed();
  if (fd < 0) return false;
  const bool linked = link_temporary(fd, temporary) == 0;
  (void)file_system::close_file(fd);
  if (linked) forget(temporary, true);
  return linked;
}

// Whether files with no name can be made and then named in the working folder: learnt once for
// each file system, as folders named on the command line may lie on several (a camera's card
// that has no such files, a home folder that has).
bool unnamed_files_can_be_named() {
  static std::mutex learning;
  // Never destroyed: a thread may still write a file as the process ends.
  static auto* const learnt = new std::map<std::uint64_t, bool>;
  const std::optional<std::uint64_t> file_system = file_system::working_folder_file_system();
  if (!file_system) return try_naming_an_unnamed_file();
  const std::lock_guard lock(learning);
  const auto known = learnt->find(*file_system);
  if (known != learnt->end()) return known->second;
  const bool can = try_naming_an_unnamed_file();
  learnt->emplace(*file_system, can);
  return can;
}

// One file on its way, open while it is written and flushed: a file with no name, which nothing
// outlives, or, where the system has none, a listed temporary.
struct Pending {
  std::unique_ptr<ListedTemporary> temporary = std::make_unique<ListedTemporary>();
  int fd = -1;
  bool unnamed = false;
  int error_number = 0;  // What went wrong, once something has; the file is then gone.
};

void give_up(Pending& file, int error_number) {
  if (file.fd >= 0) (void)file_system::close_file(file.fd);
  file.fd = -1;
  // Once the run is stopping, this waits for its end: the interruption removed the file.
  if (file.temporary->listed) forget(*file.temporary, true);
  file.error_number = error_number;
}

// Opens the file that takes the bytes first: one with no name where the folder has such files,
// so that even a run killed outright leaves nothing behind, else a listed temporary (which also
// stands in when making one fails for want of a descriptor or of room, and says why if it fails
// too).
int open_for_writing(Pending& file) {
  if (unnamed_files_can_be_named()) {
    file.fd = file_system::create_unnamed();
    file.unnamed = file.fd >= 0;
    if (file.unnamed) return file.fd;
  }
  return file.fd = create_temporary(*file.temporary);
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
  if (const int error_number = file_system::replace(file.temporary->name, name)) {
    return give_up(file, error_number);
  }
  forget(*file.temporary, false);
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
  if (link_temporary(file.fd, *file.temporary) < 0) return give_up(file, errno);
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
    if (file.temporary->listed || file.fd >= 0) give_up(file, ECANCELED);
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
  if (descriptors < kLeastDescriptors) return;
  // Each group may pass its bound by two files, as a caller hands in up to three.
  const std::size_t per_group = descriptors / 2;
  most_files_waiting_ = std::min(per_group - 2, kMostFilesWaiting);
  // Taking a group swaps the two, so the flushing thread never needs memory.
  waiting_.reserve(most_files_waiting_ + 1);
  flushing_.reserve(most_files_waiting_ + 1);
  try {
    flusher_ = std::thread([this] { flush_groups(); });
  } catch (const std::exception&) {
    // Out of threads, or of memory to start one: each caller flushes its own files.
  }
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

ScratchFile::ScratchFile(std::uint64_t size) : temporary_(std::make_unique<ListedTemporary>()) {
  fd_ = create_temporary(*temporary_);
  if (fd_ < 0) {
    failure_ = Failure::because(errno);
    return;
  }
  if (const int error_number = file_system::resize(fd_, size)) {
    failure_ = Failure::because(error_number);
    remove();
  }
}

ScratchFile::~ScratchFile() { remove(); }

const std::string& ScratchFile::name() const { return temporary_->name; }

int ScratchFile::write_at(std::uint64_t offset, const char* bytes, std::size_t count) {
  return file_system::write_all_at(fd_, offset, {bytes, count});
}

int ScratchFile::close() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 ? 0 : file_system::close_file(fd);
}

void ScratchFile::remove() {
  (void)close();
  if (temporary_->listed) forget(*temporary_, true);
}

void remove_temporaries_in_flight() {
  TemporaryList& list = temporaries();
  // Taken for good: see TemporaryList.
  list.lock.lock();
  for (const ListedTemporary* temporary = list.first; temporary != nullptr;
       temporary = temporary->next) {
    file_system::remove(temporary->name.c_str());
  }
}
