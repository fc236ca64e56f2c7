// How many threads --jobs 0 starts: the processors the process may run on, within its control
// group's quota, never more than asked.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/control_groups.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace {

// Files by their path under a fake root folder, with their content.
using Files = std::vector<std::pair<std::string, std::string>>;

struct QuotaCase {
  const char* what;
  Files files;
  unsigned processors;
};

struct MemoryCase {
  const char* what;
  Files files;
  std::uint64_t memory_room;
};

// A mountinfo line as the kernel writes it, with an optional field before the separator.
std::string mount_line(const std::string& root, const std::string& point, const std::string& type,
                       const std::string& super_options) {
  return "36 25 0:31 " + root + " " + point + " rw,nosuid,nodev,noexec shared:9 - " + type + " " +
         type + " " + super_options + "\n";
}

const std::string kOtherMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "23 22 0:22 / /proc rw,nosuid shared:12 - proc proc rw\n";
const std::string kUnifiedMount = mount_line("/", "/sys/fs/cgroup", "cgroup2", "rw,nsdelegate");

ControlGroupLimits limits_in_fake_root(const Files& files) {
  const TempFolder root;
  for (const auto& [name, bytes] : files) {
    std::filesystem::create_directories((root / name).parent_path());
    write_file(root / name, bytes);
  }
  return control_group_limits(root.path().string());
}

void expect_processors_in_fake_roots(const std::vector<QuotaCase>& cases) {
  for (const QuotaCase& quota_case : cases) {
    EXPECT_EQ(limits_in_fake_root(quota_case.files).processors, quota_case.processors)
        << quota_case.what;
  }
}

TEST(ProcessorsInCpuMax, ReadsTheQuotaRoundedUp) {
  const std::pair<const char*, unsigned> cases[] = {
      {"max 100000", 0},    {"100000 100000", 1},
      {"150000 100000", 2}, {"50000 100000\n", 1},
      {"400000 100000", 4}, {"", 0},
      {"max", 0},           {"x 100000", 0},
      {"100000 0", 0},
  };
  for (const auto& [line, processors] : cases) {
    EXPECT_EQ(processors_in_cpu_max(line), processors) << line;
  }
}

// The affinity mask of the calling thread decides, as `taskset -c 0` sets it.
TEST(UsableProcessors, FollowsTheAffinityAndTheCap) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t first_only;
  CPU_ZERO(&first_only);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &first_only);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof first_only, &first_only), 0);
  const unsigned on_one = usable_processors(256);
  sched_setaffinity(0, sizeof saved, &saved);

  EXPECT_EQ(on_one, 1u);
  EXPECT_GE(usable_processors(256), 1u);
  EXPECT_EQ(usable_processors(1), 1u);
}

}  // namespace

// systemd-run -p CPUQuota= sets cpu.max on the unit's own group, a slice's quota sits on a
// parent, and a container's or cgroup namespace's mount shows a group below the hierarchy's top.
TEST(ProcessorsInCgroupQuota, TakesTheSmallestCpuMaxFromTheGroupUpToTheMountRoot) {
  const std::string unit = "sys/fs/cgroup/system.slice/run-u7.service";
  expect_processors_in_fake_roots({
      {"the group's own quota",
       {{"proc/self/cgroup", "0::/system.slice/run-u7.service\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/system.slice/cpu.max", "max 100000\n"},
        {unit + "/cpu.max", "250000 100000\n"}},
       3},
      {"quotas on parents only, a sibling's left out",
       {{"proc/self/cgroup", "0::/batch.slice/job.slice/run-u8.service\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/batch.slice/cpu.max", "400000 100000\n"},
        {"sys/fs/cgroup/batch.slice/job.slice/cpu.max", "200000 100000\n"},
        {"sys/fs/cgroup/batch.slice/job.slice/run-u8.service/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/batch.slice/other.service/cpu.max", "100000 100000\n"}},
       2},
      {"no limit anywhere",
       {{"proc/self/cgroup", "0::/user.slice/session-2.scope\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/user.slice/session-2.scope/cpu.max", "max 100000\n"}},
       0},
      {"a container's mount root taken off the group's path",
       {{"proc/self/cgroup", "0::/docker/abc/sub\n"},
        {"proc/self/mountinfo",
         kOtherMounts + mount_line("/docker/abc", "/sys/fs/cgroup", "cgroup2", "rw")},
        {"sys/fs/cgroup/cpu.max", "300000 100000\n"},
        {"sys/fs/cgroup/sub/cpu.max", "200000 100000\n"},
        {"sys/fs/cgroup/docker/abc/sub/cpu.max", "100000 100000\n"}},
       2},
      {"a group outside a container's mount root",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo",
         kOtherMounts + mount_line("/docker/abc", "/sys/fs/cgroup", "cgroup2", "rw")},
        {"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
       3},
      {"a mount root that is only the start of a folder's name",
       {{"proc/self/cgroup", "0::/docker/abcdef/sub\n"},
        {"proc/self/mountinfo",
         kOtherMounts + mount_line("/docker/abc", "/sys/fs/cgroup", "cgroup2", "rw")},
        {"sys/fs/cgroup/cpu.max", "300000 100000\n"},
        {"sys/fs/cgroup/sub/cpu.max", "100000 100000\n"},
        {"sys/fs/cgroup/def/sub/cpu.max", "100000 100000\n"}},
       3},
      {"a cgroup namespace",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/cpu.max", "150000 100000\n"}},
       2},
      {"a group above the namespace's root",
       {{"proc/self/cgroup", "0::/../elsewhere\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/cpu.max", "200000 100000\n"},
        {"sys/fs/elsewhere/cpu.max", "100000 100000\n"}},
       2},
      {"a mount point with a blank",
       {{"proc/self/cgroup", "0::/job\n"},
        {"proc/self/mountinfo", kOtherMounts + mount_line("/", "/cgroup\\040two", "cgroup2", "rw")},
        {"cgroup two/job/cpu.max", "300000 100000\n"}},
       3},
  });
}

// cgroup v1 keeps the quota in the cpu controller's hierarchy, often mounted together with
// cpuacct; a hybrid system has both versions, and the smaller quota wins.
TEST(ProcessorsInCgroupQuota, TakesTheSmallestCfsQuotaFromTheGroupUpToTheMountRoot) {
  const std::string combined = "sys/fs/cgroup/cpu,cpuacct";
  const std::string combined_mount =
      mount_line("/", "/" + combined, "cgroup", "rw,cpu,cpuacct") + kUnifiedMount;
  expect_processors_in_fake_roots({
      {"combined controllers, -1 on the group and a quota on its parent",
       {{"proc/self/cgroup", "5:cpuacct,cpu:/user.slice/job\n4:cpuset:/\n0::/user.slice/job\n"},
        {"proc/self/mountinfo", kOtherMounts + combined_mount},
        {combined + "/cpu.cfs_quota_us", "-1\n"},
        {combined + "/cpu.cfs_period_us", "100000\n"},
        {combined + "/user.slice/cpu.cfs_quota_us", "75000\n"},
        {combined + "/user.slice/cpu.cfs_period_us", "50000\n"},
        {combined + "/user.slice/job/cpu.cfs_quota_us", "-1\n"},
        {combined + "/user.slice/job/cpu.cfs_period_us", "100000\n"}},
       2},
      {"a cpu hierarchy of its own beside cpuset and cpuacct",
       {{"proc/self/cgroup", "3:cpuset:/a/b\n2:cpuacct:/a/b\n1:cpu:/a/b\n"},
        {"proc/self/mountinfo",
         kOtherMounts + mount_line("/", "/sys/fs/cgroup/cpuset", "cgroup", "rw,cpuset") +
             mount_line("/", "/sys/fs/cgroup/cpuacct", "cgroup", "rw,cpuacct") +
             mount_line("/", "/sys/fs/cgroup/cpu", "cgroup", "rw,cpu")},
        {"sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "350000\n"},
        {"sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpuacct/a/b/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpuacct/a/b/cpu.cfs_period_us", "100000\n"}},
       4},
      {"-1 everywhere",
       {{"proc/self/cgroup", "5:cpu,cpuacct:/job\n"},
        {"proc/self/mountinfo", kOtherMounts + combined_mount},
        {combined + "/cpu.cfs_quota_us", "-1\n"},
        {combined + "/cpu.cfs_period_us", "100000\n"},
        {combined + "/job/cpu.cfs_quota_us", "-1\n"},
        {combined + "/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"both versions, the unified one's quota smaller, its first mount taken",
       {{"proc/self/cgroup", "5:cpu,cpuacct:/job\n0::/job\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount +
                                    mount_line("/", "/elsewhere", "cgroup2", "rw") +
                                    mount_line("/", "/" + combined, "cgroup", "rw,cpu,cpuacct")},
        {combined + "/job/cpu.cfs_quota_us", "300000\n"},
        {combined + "/job/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/job/cpu.max", "200000 100000\n"}},
       2},
  });
}

// The memory limits of the same groups: the least room any group on the path leaves, its clean
// file cache, active or not, not counted as used; shared memory and pages not yet written are.
TEST(MemoryRoomInControlGroups, TakesTheLeastRoomFromTheGroupUpToTheMountRoot) {
  const std::string memory_v1 = "sys/fs/cgroup/memory";
  const std::vector<MemoryCase> cases{
      {"v2: the parent's limit leaves less than the group's",
       {{"proc/self/cgroup", "0::/batch.slice/job.service\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/memory.max", "max\n"},
        {"sys/fs/cgroup/batch.slice/memory.max", "4000000000\n"},
        {"sys/fs/cgroup/batch.slice/memory.current", "3000000000\n"},
        {"sys/fs/cgroup/batch.slice/memory.stat",
         "anon 2000000000\nfile 900000000\nshmem 200000000\nfile_dirty 150000000\n"
         "file_writeback 50000000\nactive_file 600000000\ninactive_file 300000000\n"},
        {"sys/fs/cgroup/batch.slice/job.service/memory.max", "2000000000\n"},
        {"sys/fs/cgroup/batch.slice/job.service/memory.current", "100000000\n"}},
       1500000000},
      {"v2: no limit anywhere",
       {{"proc/self/cgroup", "0::/user.slice\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "100000000\n"}},
       0},
      {"v2: used up, which still says a limit",
       {{"proc/self/cgroup", "0::/job\n"},
        {"proc/self/mountinfo", kOtherMounts + kUnifiedMount},
        {"sys/fs/cgroup/job/memory.max", "1000000\n"},
        {"sys/fs/cgroup/job/memory.current", "2000000\n"}},
       1},
      {"v1: the memory controller's hierarchy, its subtree's clean cache not counted",
       {{"proc/self/cgroup", "7:memory:/slurm/job42\n5:cpu,cpuacct:/slurm/job42\n"},
        {"proc/self/mountinfo",
         kOtherMounts + mount_line("/", "/" + memory_v1, "cgroup", "rw,memory")},
        {memory_v1 + "/memory.limit_in_bytes", "9223372036854771712\n"},
        {memory_v1 + "/slurm/memory.limit_in_bytes", "9223372036854771712\n"},
        {memory_v1 + "/slurm/job42/memory.limit_in_bytes", "1073741824\n"},
        {memory_v1 + "/slurm/job42/memory.usage_in_bytes", "573741824\n"},
        {memory_v1 + "/slurm/job42/memory.stat",
         "cache 400000000\nshmem 1\ntotal_cache 150000000\ntotal_shmem 30000000\n"
         "total_dirty 15000000\ntotal_writeback 5000000\ntotal_inactive_file 1\n"}},
       600000000},
      {"no /proc: the groups' root folder",
       {{"sys/fs/cgroup/memory.max", "3000000000\n"},
        {"sys/fs/cgroup/memory.current", "1000000000\n"}},
       2000000000},
      {"no /proc: the v1 memory controller's root folder",
       {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "450000000\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "50000000\n"}},
       400000000},
      {"nothing at all", {}, 0},
  };
  for (const MemoryCase& memory_case : cases) {
    EXPECT_EQ(limits_in_fake_root(memory_case.files).memory_room, memory_case.memory_room)
        << memory_case.what;
  }
}

// Without /proc the hierarchy's top is read where it is usually mounted; anything else missing
// or ill-formed is no known limit, and overlong lines are passed over.
TEST(ProcessorsInCgroupQuota, FallsBackOrSkipsWhatCannotBeRead) {
  const std::string long_line(10000, 'x');
  expect_processors_in_fake_roots({
      {"no /proc", {{"sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 2},
      {"no /proc, v1",
       {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       3},
      {"no mountinfo",
       {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2},
      {"nothing at all", {}, 0},
      {"garbage lists",
       {{"proc/self/cgroup", "not a group list\n\n0:cpu\n"},
        {"proc/self/mountinfo", "x\n1 2 3 / /sys/fs/cgroup - cgroup2\n - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       0},
      {"garbage quota files",
       {{"proc/self/cgroup", "1:cpu:/a\n0::/a\n"},
        {"proc/self/mountinfo",
         kOtherMounts + kUnifiedMount + mount_line("/", "/sys/fs/cgroup/cpu", "cgroup", "rw,cpu")},
        {"sys/fs/cgroup/cpu.max", "150000\n"},
        {"sys/fs/cgroup/a/cpu.max", "abc 100000\n"},
        {"sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "0\n"}},
       0},
      {"overlong lines before the ones that count",
       {{"proc/self/cgroup", long_line + "\n0::/job\n"},
        {"proc/self/mountinfo", kOtherMounts + long_line + "\n" + kUnifiedMount},
        {"sys/fs/cgroup/job/cpu.max", "200000 100000"}},
       2},
  });
}
