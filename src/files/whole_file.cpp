#include "files/whole_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>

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
// Room for every temporary a run can have at once: at most 256 workers split an image each,
// and each writes its image's three planes' temporaries at once.
constexpr std::size_t kSlots = 1024;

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
// extension, so that it could never be taken for an image.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return ".planesplit-" + std::to_string(file_system::process_id()) + "-" +
         std::to_string(counter++) + ".tmp";
}

// Creates a temporary in a claimed slot; returns its descriptor, or -1 with errno set and the
// slot freed.
int create_temporary(Slot*& slot, std::string& name) {
  for (;;) {
    name = temporary_name();
    slot = claim_slot(name);
    if (slot == nullptr) {
      errno = EMFILE;
      return -1;
    }
    const int fd = interrupted.load() ? -1 : file_system::create_new(name);
    const int error_number = errno;
    if (fd >= 0) {
      slot->state.store(kCreated);
      return fd;
    }
    slot->state.store(kFree);
    slot = nullptr;
    // Only once its slot is free: the interruption's handler waits for it.
    if (interrupted.load()) wait_for_the_end();
    errno = error_number;
    if (errno != EEXIST) return -1;
  }
}

// One file on its way: its temporary, open while it is written and flushed.
struct Pending {
  Slot* slot = nullptr;
  std::string temporary;
  int fd = -1;
  int error_number = 0;  // What went wrong, once something has; the temporary is then gone.
};

void give_up(Pending& file, int error_number) {
  // The interruption removed the temporary under this thread: nothing failed but the run.
  if (interrupted.load()) wait_for_the_end();
  if (file.fd >= 0) (void)file_system::close_file(file.fd);
  file.fd = -1;
  file_system::remove(file.temporary.c_str());
  file.slot->state.store(kFree);
  file.slot = nullptr;
  file.error_number = error_number;
}

Pending create_and_write(std::string_view bytes) {
  Pending file;
  file.fd = create_temporary(file.slot, file.temporary);
  if (file.fd < 0) {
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

void flush_close_and_rename(Pending& file, const std::string& name) {
  if (file.error_number != 0) return;
  if (const int error_number = file_system::flush_to_disk(file.fd)) {
    return give_up(file, error_number);
  }
  const int fd = file.fd;
  file.fd = -1;
  if (const int error_number = file_system::close_file(fd)) return give_up(file, error_number);
  if (const int error_number = file_system::replace(file.temporary, name)) {
    return give_up(file, error_number);
  }
  file.slot->state.store(kFree);
  file.slot = nullptr;
}

// Removes every temporary still on its way, as when an exception cuts the writing short.
void give_up_all(std::vector<Pending>& files) {
  for (Pending& file : files) {
    if (file.slot != nullptr) give_up(file, ECANCELED);
  }
}

}  // namespace

std::vector<Failure> replace_files(const std::vector<FileContent>& files) {
  std::vector<Pending> pending;
  pending.reserve(files.size());
  try {
    for (const FileContent& file : files) pending.push_back(create_and_write(file.bytes));
    start_writing_out(pending);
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

ScratchFile::ScratchFile() {
  Slot* slot = nullptr;
  const int fd = create_temporary(slot, name_);
  if (fd < 0) {
    failure_ = Failure::because(errno);
    return;
  }
  slot_ = slot - slots.data();
  if (const int error_number = file_system::close_file(fd)) {
    failure_ = Failure::because(error_number);
    remove_and_free();
  }
}

ScratchFile::~ScratchFile() { remove_and_free(); }

void ScratchFile::remove_and_free() {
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
