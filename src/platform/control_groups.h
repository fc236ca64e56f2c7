#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The processors a control group's "cpu.max" line allows ("QUOTA PERIOD" in microseconds,
// rounded up, as "150000 100000" allows 2), or 0 when it sets no limit ("max 100000") or cannot
// be read.
[[nodiscard]] unsigned processors_in_cpu_max(std::string_view line);

// What the process's control groups allow it: every group from the process's own up to the root
// of what its hierarchy's mount shows counts, the smallest limit winning. The groups are found
// through /proc/self/cgroup and /proc/self/mountinfo; without those, the groups' root folders
// alone are read, where they are usually mounted: /sys/fs/cgroup for v2, and its cpu and memory
// folders for v1's controllers. Every file is looked for under `root`, "" for the system's own.
struct ControlGroupLimits {
  // The processors the CPU quotas allow: "cpu.max" under cgroup v2, "cpu.cfs_quota_us" over
  // "cpu.cfs_period_us" under the v1 cpu controller. 0 where none is set or none can be read.
  unsigned processors = 0;
  // The bytes of memory the memory limits leave: "memory.max" less "memory.current" under v2,
  // "memory.limit_in_bytes" less "memory.usage_in_bytes" under the v1 memory controller, the
  // clean file cache in "memory.stat" (all of it but shared memory and pages not yet written),
  // which the kernel takes back before the group's memory runs out, not counted as used. 0
  // where none is set or none can be read.
  std::uint64_t memory_room = 0;
};

[[nodiscard]] ControlGroupLimits control_group_limits(const std::string& root);
