#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/control_groups.h"
#include "platform/process.h"

namespace {

// Something to hold a closed standard stream's descriptor with: the null device, or, where
// there is none (a bare chroot, an empty /dev), the root folder, opened for reading only, which
// no write and no read of text can go through. -1 when neither can be opened.
int placeholder_for(int fd) {
  const int null_device = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (null_device >= 0) return null_device;
  return open("/", O_RDONLY | O_DIRECTORY);
}

// Whether every one of descriptors 0-2 is open, after opening the closed ones.
bool open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as every lower one is open by now.
    const int placeholder = placeholder_for(fd);
    if (placeholder < 0) return false;
    if (placeholder != fd) close(placeholder);
  }
  return true;
}

unsigned processors_in_affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// A soft descriptor limit is kept far below the hard one on many systems (1,024 against 524,288
// under systemd) for programs that still pass descriptors to select(), which planesplit never
// does; every image split at once holds several, so the run takes all the hard limit allows.
void raise_descriptor_limit_to_the_hard_one() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  return {argv + std::min(argc, 1), argv + argc};
}

bool prepare_process() {
  signal(SIGXFSZ, SIG_IGN);
  raise_descriptor_limit_to_the_hard_one();
  return open_closed_standard_streams();
}

std::size_t descriptors_free(std::size_t enough) {
  rlimit limit{};
  const rlim_t most_open = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
  std::size_t free = 0;
  // Descriptors the run inherited open may lie anywhere below the limit.
  for (int fd = 0; free < enough && fd < std::numeric_limits<int>::max() &&
                   (most_open == RLIM_INFINITY || static_cast<rlim_t>(fd) < most_open);
       ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) ++free;
  }
  return free;
}

unsigned usable_processors(unsigned most) {
  unsigned count = processors_in_affinity();
  if (count == 0) count = static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  if (const unsigned quota = control_group_limits("").processors) count = std::min(count, quota);
  return std::clamp(count, 1u, most);
}

// A terminal outlives the programs it runs.
bool standard_output_is_a_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool console_closes_with_the_run() { return false; }

void wait_for_a_key_press() {}
