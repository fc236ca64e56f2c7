#include "platform/control_groups.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

namespace {

// A group's path is at most PATH_MAX long, so a longer line names no group anyone can use.
constexpr std::size_t kLongestLine = 4096;
// A v1 system lists a dozen hierarchies, each with the group's path.
constexpr std::size_t kGroupListBudget = 16 * 1024;
// A host full of containers can have thousands of mounts; the cgroup ones come early.
constexpr std::size_t kMountTableBudget = 1024 * 1024;

// Calls `take` with each line of the file at `path`, without its line feed, until `take` returns
// true, the file ends or `budget` bytes have been read. Lines longer than kLongestLine are
// skipped, so that no more than one short line is ever held. Returns false when the file cannot
// be opened.
template <typename Take>
bool read_lines(const std::string& path, std::size_t budget, Take take) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<char> line(kLongestLine + 1);
  for (std::size_t spent = 0; spent < budget;) {
    file.getline(line.data(), static_cast<std::streamsize>(line.size()));
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count == 0) break;
    spent += count;
    if (file.fail()) {
      file.clear();
      file.ignore(static_cast<std::streamsize>(budget - std::min(spent, budget)), '\n');
      spent += static_cast<std::size_t>(file.gcount());
      continue;
    }
    // The line feed counts among the characters taken, except on a last line without one.
    if (take(std::string_view(line.data(), file.eof() ? count : count - 1))) break;
  }
  return true;
}

std::optional<std::string> first_line(const std::string& path) {
  std::optional<std::string> first;
  read_lines(path, kLongestLine, [&first](std::string_view line) {
    first = std::string(line);
    return true;
  });
  return first;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool lists(std::string_view comma_separated, std::string_view item) {
  const std::vector<std::string_view> items = split(comma_separated, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

bool read_number(std::string_view text, unsigned long long& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc{} && end == text.data() + text.size();
}

unsigned processors_for(unsigned long long quota, unsigned long long period) {
  if (quota == 0 || period == 0) return 0;
  const unsigned long long processors = quota / period + (quota % period != 0 ? 1 : 0);
  return processors > 0xffffu ? 0xffffu : static_cast<unsigned>(processors);
}

// Either limit, where only one is set (0 is none), or the smaller.
template <typename Limit>
Limit smaller_limit(Limit one, Limit other) {
  if (one == 0) return other;
  if (other == 0) return one;
  return std::min(one, other);
}

unsigned processors_in_cpu_max_of(const std::string& folder) {
  const std::optional<std::string> line = first_line(folder + "/cpu.max");
  return line ? processors_in_cpu_max(*line) : 0;
}

// A quota of -1, no limit, is no number of microseconds, so it reads as no limit.
unsigned processors_in_cfs_files_of(const std::string& folder) {
  const std::optional<std::string> quota_line = first_line(folder + "/cpu.cfs_quota_us");
  const std::optional<std::string> period_line = first_line(folder + "/cpu.cfs_period_us");
  unsigned long long quota = 0, period = 0;
  if (!quota_line || !period_line || !read_number(trimmed(*quota_line), quota) ||
      !read_number(trimmed(*period_line), period)) {
    return 0;
  }
  return processors_for(quota, period);
}

// The process's group in each hierarchy that can hold a CPU quota or a memory limit, where it is
// in one.
struct ProcessGroups {
  std::optional<std::string> unified;
  std::optional<std::string> cpu_controller;
  std::optional<std::string> memory_controller;
};

// Reads /proc/self/cgroup's "ID:CONTROLLERS:PATH" lines: ID 0 with no controllers is cgroup v2, a
// list naming "cpu" the v1 hierarchy with the CPU controller, one naming "memory" the v1
// hierarchy with the memory controller.
std::optional<ProcessGroups> groups_of_process(const std::string& path) {
  ProcessGroups groups;
  const bool opened = read_lines(path, kGroupListBudget, [&groups](std::string_view line) {
    const std::size_t first_colon = line.find(':');
    if (first_colon == std::string_view::npos) return false;
    const std::size_t second_colon = line.find(':', first_colon + 1);
    if (second_colon == std::string_view::npos) return false;
    const std::string_view id = line.substr(0, first_colon);
    const std::string_view controllers =
        line.substr(first_colon + 1, second_colon - first_colon - 1);
    const std::string group(line.substr(second_colon + 1));
    if (id == "0" && controllers.empty()) groups.unified = group;
    if (lists(controllers, "cpu")) groups.cpu_controller = group;
    if (lists(controllers, "memory")) groups.memory_controller = group;
    return false;
  });
  if (!opened) return std::nullopt;
  return groups;
}

// Where a hierarchy is mounted, and which of its groups that mount shows as its top.
struct Mount {
  std::string root;
  std::string point;
};

// mountinfo writes a blank, tab, line feed or backslash in a path as a backslash followed by
// three octal digits.
std::string unescaped(std::string_view field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    const std::string_view digits = field.substr(at + 1, 3);
    if (field[at] == '\\' && digits.size() == 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
      text += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                (digits[2] - '0'));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

struct CgroupMounts {
  std::optional<Mount> unified;
  std::optional<Mount> cpu_controller;
  std::optional<Mount> memory_controller;
};

// Keeps the first mount of each hierarchy the process has a group in. A mountinfo line reads
// "ID PARENT DEVICE ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS".
void note_cgroup_mount(std::string_view line, const ProcessGroups& groups, CgroupMounts& mounts) {
  const std::vector<std::string_view> fields = split(line, ' ');
  const auto separator = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6),
                                   fields.end(), std::string_view("-"));
  if (fields.end() - separator < 4) return;
  const std::string_view type = separator[1];
  const std::string_view super_options = separator[3];
  const Mount mount{unescaped(fields[3]), unescaped(fields[4])};
  const auto keep_first = [&mount](std::optional<Mount>& kept) {
    if (!kept) kept = mount;
  };
  if (type == "cgroup2" && groups.unified) keep_first(mounts.unified);
  if (type == "cgroup" && groups.cpu_controller && lists(super_options, "cpu")) {
    keep_first(mounts.cpu_controller);
  }
  if (type == "cgroup" && groups.memory_controller && lists(super_options, "memory")) {
    keep_first(mounts.memory_controller);
  }
}

std::optional<CgroupMounts> cgroup_mounts(const std::string& path, const ProcessGroups& groups) {
  CgroupMounts mounts;
  const bool opened = read_lines(path, kMountTableBudget, [&](std::string_view line) {
    note_cgroup_mount(line, groups, mounts);
    return (mounts.unified || !groups.unified) &&
           (mounts.cpu_controller || !groups.cpu_controller) &&
           (mounts.memory_controller || !groups.memory_controller);
  });
  if (!opened) return std::nullopt;
  return mounts;
}

std::vector<std::string_view> folder_names(std::string_view path) {
  std::vector<std::string_view> names = split(path, '/');
  names.erase(std::remove(names.begin(), names.end(), std::string_view()), names.end());
  return names;
}

// The folders from the mount point down to the group's own: the group's path with the mount's
// root taken off its front. A group outside what the mount shows, as a cgroup namespace's own
// group "/" under a mount of "/docker/abc", or one above it (".."), has only the mount point.
std::vector<std::string> folders_down_to_group(const std::string& system_root, const Mount& mount,
                                               const std::string& group) {
  const std::vector<std::string_view> root_names = folder_names(mount.root);
  const std::vector<std::string_view> group_names = folder_names(group);
  std::vector<std::string> folders{system_root + mount.point};
  const bool under_root =
      group_names.size() >= root_names.size() &&
      std::equal(root_names.begin(), root_names.end(), group_names.begin()) &&
      std::find(group_names.begin(), group_names.end(), "..") == group_names.end();
  if (!under_root) return folders;
  for (auto name = group_names.begin() + root_names.size(); name != group_names.end(); ++name) {
    folders.push_back(folders.back() + "/" + std::string(*name));
  }
  return folders;
}

// The smallest of `limit_of` each folder from the mount point down to the group's own, or 0 with
// none or no mount. A mount is looked for only where the process has a group in its hierarchy.
template <typename Limit>
Limit smallest_on_path(const std::string& system_root, const std::optional<Mount>& mount,
                       const std::optional<std::string>& group,
                       Limit (*limit_of)(const std::string&)) {
  if (!mount) return 0;
  Limit smallest = 0;
  for (const std::string& folder : folders_down_to_group(system_root, *mount, *group)) {
    smallest = smaller_limit(smallest, limit_of(folder));
  }
  return smallest;
}

// A v1 limit this high is the kernel's way of saying none: the largest page-aligned number.
constexpr std::uint64_t kNoMemoryLimit = std::uint64_t{1} << 60;

// A number of bytes in a file of a group, or nothing where it is missing or not a number ("max").
std::optional<std::uint64_t> bytes_in(const std::string& path) {
  const std::optional<std::string> line = first_line(path);
  unsigned long long number = 0;
  if (!line || !read_number(trimmed(*line), number)) return std::nullopt;
  return number;
}

// The names memory.stat gives the file cache a group's pages hold, and the part of it the
// kernel cannot simply drop: shared memory (tmpfs, and the run's own copies of its images),
// pages not yet written and pages being written. v1 gives the group's own counts and its
// subtree's ("total_..."); the subtree's are the ones its limit holds.
struct CacheNames {
  std::string_view cache, shared, dirty, writeback;
};
constexpr CacheNames kV2CacheNames{"file", "shmem", "file_dirty", "file_writeback"};
constexpr CacheNames kV1CacheNames{"total_cache", "total_shmem", "total_dirty", "total_writeback"};

// The file cache of a group that the kernel takes back before its memory runs out: clean pages
// of files, active or not (what was read twice, as an image is, is active). 0 where it is not
// told.
std::uint64_t reclaimable_file_cache(const std::string& folder, const CacheNames& names) {
  unsigned long long cache = 0, held = 0;
  read_lines(folder + "/memory.stat", kGroupListBudget, [&](std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, blank);
    unsigned long long bytes = 0;
    if (!read_number(trimmed(line.substr(blank + 1)), bytes)) return false;
    if (name == names.cache) cache = bytes;
    if (name == names.shared || name == names.dirty || name == names.writeback) held += bytes;
    return false;
  });
  return cache > held ? cache - held : 0;
}

// The bytes a group's limit leaves to its processes: the limit less what they use, file cache
// the kernel would take back not counted. 0 where no limit is set, 1 where nothing is left, so
// that 0 can mean none.
std::uint64_t room_under(const std::optional<std::uint64_t>& limit,
                         const std::optional<std::uint64_t>& usage, std::uint64_t reclaimable) {
  if (!limit || *limit >= kNoMemoryLimit) return 0;
  const std::uint64_t used = usage ? *usage - std::min(*usage, reclaimable) : 0;
  return *limit > used ? *limit - used : 1;
}

std::uint64_t memory_room_in_v2_group(const std::string& folder) {
  return room_under(bytes_in(folder + "/memory.max"), bytes_in(folder + "/memory.current"),
                    reclaimable_file_cache(folder, kV2CacheNames));
}

std::uint64_t memory_room_in_v1_group(const std::string& folder) {
  return room_under(bytes_in(folder + "/memory.limit_in_bytes"),
                    bytes_in(folder + "/memory.usage_in_bytes"),
                    reclaimable_file_cache(folder, kV1CacheNames));
}

}  // namespace

unsigned processors_in_cpu_max(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  unsigned long long quota = 0, period = 0;
  if (!read_number(line.substr(0, blank), quota) ||
      !read_number(trimmed(line.substr(blank + 1)), period)) {
    return 0;
  }
  return processors_for(quota, period);
}

ControlGroupLimits control_group_limits(const std::string& root) {
  const std::optional<ProcessGroups> groups = groups_of_process(root + "/proc/self/cgroup");
  const std::optional<CgroupMounts> mounts =
      groups ? cgroup_mounts(root + "/proc/self/mountinfo", *groups) : std::nullopt;
  if (!mounts) {
    // Where the hierarchies are usually mounted: v2's at the top, v1's controllers below it.
    const std::string top = root + "/sys/fs/cgroup";
    return {smaller_limit(processors_in_cpu_max_of(top), processors_in_cfs_files_of(top + "/cpu")),
            smaller_limit(memory_room_in_v2_group(top), memory_room_in_v1_group(top + "/memory"))};
  }
  ControlGroupLimits limits;
  limits.processors = smaller_limit(
      smallest_on_path(root, mounts->unified, groups->unified, processors_in_cpu_max_of),
      smallest_on_path(root, mounts->cpu_controller, groups->cpu_controller,
                       processors_in_cfs_files_of));
  limits.memory_room = smaller_limit(
      smallest_on_path(root, mounts->unified, groups->unified, memory_room_in_v2_group),
      smallest_on_path(root, mounts->memory_controller, groups->memory_controller,
                       memory_room_in_v1_group));
  return limits;
}
