#include "planes/memory_need.h"

#include <algorithm>

#include "planes/image_structure.h"

namespace {

constexpr std::uint64_t kPlaneCount = 3;

}  // namespace

std::uint64_t memory_to_split(const DecodingCost& cost, unsigned bytes_per_sample, unsigned threads,
                              std::uint64_t thread_stack) {
  const std::uint64_t plane =
      saturated_product(saturated_product(cost.width, cost.height), bytes_per_sample);
  const std::uint64_t image = saturated_product(plane, kPlaneCount);
  const std::uint64_t decoding =
      saturated_sum(saturated_sum(cost.copy_bytes, image),
                    std::max(cost.coefficient_bytes, cost.may_be_turned ? image : 0));
  // Each encoding thread's plane, and its encoder's output growing into a block twice as large.
  const std::uint64_t encoding = saturated_sum(
      image, saturated_product(plane, saturated_sum(saturated_product(threads, 2), kPlaneCount)));
  return saturated_sum(std::max(decoding, encoding), saturated_product(threads, thread_stack));
}
