#pragma once

#include <string>
#include <string_view>

// The processors a control group's "cpu.max" line allows ("QUOTA PERIOD" in microseconds,
// rounded up, as "150000 100000" allows 2), or 0 when it sets no limit ("max 100000") or cannot
// be read.
[[nodiscard]] unsigned processors_in_cpu_max(std::string_view line);

// The processors the CPU quotas of the process's control groups allow, or 0 when none is set or
// none can be read. Every group from the process's own up to the root of what its hierarchy's
// mount shows counts, the smallest quota winning: "cpu.max" under cgroup v2, "cpu.cfs_quota_us"
// over "cpu.cfs_period_us" under the v1 cpu controller. The groups are found through
// /proc/self/cgroup and /proc/self/mountinfo; without those, /sys/fs/cgroup/cpu.max alone is
// read. Every file is looked for under `root`, "" for the system's own.
[[nodiscard]] unsigned processors_in_cgroup_quota(const std::string& root);
