#include <algorithm>
#include <optional>

#include "platform/memory_room.h"
#include "platform/windows_support.h"
// After windows.h, which it needs.
#include <psapi.h>

namespace {

// The memory this process has committed.
std::uint64_t committed_by_process() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
    return 0;
  }
  return counters.PrivateUsage;
}

// What the job object the process runs in leaves it, where the job limits memory.
std::optional<std::uint64_t> room_in_job() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                 nullptr)) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> limit;
  if (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) {
    limit = job.ProcessMemoryLimit;
  }
  if (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
    limit = std::min<std::uint64_t>(limit.value_or(UINT64_MAX), job.JobMemoryLimit);
  }
  if (!limit) return std::nullopt;
  const std::uint64_t used = committed_by_process();
  return *limit > used ? *limit - used : 0;
}

}  // namespace

MemoryRoom memory_room() {
  MemoryRoom room;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    room.hard = status.ullTotalPhys;
    room.free = status.ullAvailPhys;
  }
  if (const std::optional<std::uint64_t> job = room_in_job(); job && *job < room.hard) {
    room.hard = *job;
    room.hard_limit = "its job object's memory limit";
  }
  room.free = std::min(room.free, room.hard);
  // A job's limit counts the memory committed, which a thread's stack takes only as it is
  // touched: a few pages of the 2 MiB it reserves.
  room.thread_stack = 0;
  return room;
}
