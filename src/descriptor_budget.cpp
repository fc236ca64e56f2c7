/*
 * Divides the free descriptors between splits and flushing, splits first.
 */
#include "descriptor_budget.h"

#include "platform/process.h"

namespace descriptor_budget {

Shares shares_of(std::size_t free, unsigned jobs) {
  Shares shares;
  shares.jobs =
      static_cast<unsigned>(std::clamp<std::size_t>(free / kPerSplit, 1, std::max(jobs, 1U)));
  const std::size_t splitting = kPerSplit * shares.jobs;
  // One job is granted even when `free` is below kPerSplit, where the unsigned subtraction would
  // wrap.
  shares.for_flushing = free > splitting ? free - splitting : 0;
  return shares;
}

std::size_t free_now(unsigned most_jobs) {
  return descriptors_free(kPerSplit * most_jobs + kMostForFlushing);
}

}  // namespace descriptor_budget
