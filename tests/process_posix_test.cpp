// How many threads --jobs 0 starts: the processors the process may run on, within its control
// group's quota, never more than asked.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/process.h"
#include "platform/processor_quota.h"

namespace {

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
