#include "planes/memory_need.h"

#include <algorithm>

#include "planes/image_structure.h"

namespace {

constexpr std::uint64_t kPlaneCount = 3;
// The encoded planes and the blocks their growth freed; and those again in the system's cache.
constexpr std::uint64_t kCodedWhileEncoding = 2 * kPlaneCount, kCodedWhileWriting = 3 * kPlaneCount;

}  // namespace

std::uint64_t memory_to_split(const DecodingCost& cost, unsigned bytes_per_sample,
                              PlaneCoding coding, unsigned threads, std::uint64_t thread_stack) {
  const std::uint64_t plane =
      saturated_product(saturated_product(cost.width, cost.height), bytes_per_sample);
  const std::uint64_t image = saturated_product(plane, kPlaneCount);
  const std::uint64_t coded =
      saturated_sum(plane, coding == PlaneCoding::kJpeg ? plane / 4 : plane / 2);
  const std::uint64_t decoding =
      saturated_sum(saturated_sum(saturated_sum(cost.copy_bytes, image),
                                  std::max(cost.coefficient_bytes, cost.may_be_turned ? image : 0)),
                    cost.block_buffer_bytes);
  const std::uint64_t encoding =
      saturated_sum(saturated_sum(image, saturated_product(plane, threads)),
                    saturated_product(coded, kCodedWhileEncoding));
  const std::uint64_t writing = saturated_product(coded, kCodedWhileWriting);
  const std::uint64_t helpers = threads > 1 ? threads - 1 : 0;
  return saturated_sum(std::max({decoding, encoding, writing}),
                       saturated_product(helpers, thread_stack));
}
