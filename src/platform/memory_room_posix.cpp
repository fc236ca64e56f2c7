#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/control_groups.h"
#include "platform/memory.h"
#include "platform/memory_room.h"

namespace {

std::uint64_t page_bytes() {
  return static_cast<std::uint64_t>(std::max(1L, sysconf(_SC_PAGESIZE)));
}

// The process's address space and its data (with its stacks), in bytes, from /proc/self/statm:
// "SIZE RESIDENT SHARED TEXT LIBRARY DATA DIRTY" in pages. Nothing without /proc.
struct ProcessSize {
  std::uint64_t address_space = 0, data = 0;
};
std::optional<ProcessSize> process_size() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
  if (!(statm >> size >> resident >> shared >> text >> library >> data)) return std::nullopt;
  return ProcessSize{size * page_bytes(), data * page_bytes()};
}

// MemAvailable from /proc/meminfo, in bytes; without it, the free pages the system counts.
std::uint64_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    std::istringstream words(line);
    std::string name;
    std::uint64_t kib = 0;
    if (words >> name >> kib && name == "MemAvailable:") return kib * 1024;
  }
  return static_cast<std::uint64_t>(std::max(0L, sysconf(_SC_AVPHYS_PAGES))) * page_bytes();
}

// A process limit less what the process already has of it, where the limit is set. Without
// /proc what it has is not known, and the limit itself is taken.
std::optional<std::uint64_t> room_under_rlimit(int resource, std::uint64_t used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto most = static_cast<std::uint64_t>(limit.rlim_cur);
  return most > used ? most - used : 0;
}

// The stack the C library gives a thread it starts (from the stack limit, ulimit -s, or its own
// default where that is unlimited), with its guard page; glibc's default 8 MiB where it does not
// tell.
std::uint64_t thread_stack_bytes() {
  pthread_attr_t attributes;
  std::size_t stack = 0, guard = 0;
  if (pthread_getattr_default_np(&attributes) == 0) {
    (void)pthread_attr_getstacksize(&attributes, &stack);
    (void)pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
  }
  return stack != 0 ? stack + guard : std::uint64_t{8} << 20;
}

}  // namespace

MemoryRoom memory_room() {
  MemoryRoom room;
  const auto keep_least = [&room](std::optional<std::uint64_t> left, const char* limit) {
    if (left && *left < room.hard) {
      room.hard = *left;
      room.hard_limit = limit;
    }
  };
  keep_least(static_cast<std::uint64_t>(std::max(0L, sysconf(_SC_PHYS_PAGES))) * page_bytes(),
             "the machine's memory");
  ProcessSize size = process_size().value_or(ProcessSize{});
  // What the C library keeps for reuse stays in the address space and the data, which the
  // images take it back from first.
  const std::uint64_t kept = memory_kept_for_reuse();
  size.address_space -= std::min(kept, size.address_space);
  size.data -= std::min(kept, size.data);
  keep_least(room_under_rlimit(RLIMIT_AS, size.address_space),
             "its address-space limit (ulimit -v)");
  keep_least(room_under_rlimit(RLIMIT_DATA, size.data), "its data limit (ulimit -d)");
  if (const std::uint64_t group_room = control_group_limits("").memory_room) {
    keep_least(group_room, "its control group's memory limit");
  }
  room.free = std::min(available_memory(), room.hard);
  // A thread's stack takes its whole size of the address space and the data at once, but of
  // memory only the pages it touches, which no other limit sees.
  if (room_under_rlimit(RLIMIT_AS, 0) || room_under_rlimit(RLIMIT_DATA, 0)) {
    room.thread_stack = thread_stack_bytes();
  }
  return room;
}
