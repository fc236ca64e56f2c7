#include "planes/memory_need.h"

#include <algorithm>

#include "planes/image_structure.h"

namespace {

constexpr std::uint64_t kPlaneCount = 3;
// The encoded planes; and those again in the system's cache.
constexpr std::uint64_t kCodedWhileEncoding = kPlaneCount, kCodedWhileWriting = 2 * kPlaneCount;
// Room for the headers of the smallest planes.
constexpr std::uint64_t kHeaderBytes = 4096;
// What an encoder works in beside its plane and its output, measured at 6 MB on a thread of its
// own.
constexpr std::uint64_t kEncoderBytes = std::uint64_t{8} << 20;

}  // namespace

std::uint64_t encoded_plane_bytes(std::uint64_t plane_bytes, PlaneCoding coding) {
  const std::uint64_t growth = coding == PlaneCoding::kJpeg ? plane_bytes / 4 : plane_bytes / 2;
  return saturated_sum(saturated_sum(plane_bytes, growth), kHeaderBytes);
}

std::uint64_t memory_to_split(const DecodingCost& cost, unsigned bytes_per_sample,
                              PlaneCoding coding, unsigned threads, std::uint64_t thread_stack) {
  const std::uint64_t plane =
      saturated_product(saturated_product(cost.width, cost.height), bytes_per_sample);
  const std::uint64_t image = saturated_product(plane, kPlaneCount);
  const std::uint64_t coded = encoded_plane_bytes(plane, coding);
  // The decoders' own buffers come to less than a plane, and so does what turning the image
  // takes beside the second image.
  const std::uint64_t turning = cost.may_be_turned ? saturated_sum(image, plane) : 0;
  const std::uint64_t decoding =
      saturated_sum(saturated_sum(saturated_sum(cost.copy_bytes, saturated_sum(image, plane)),
                                  std::max(cost.coefficient_bytes, turning)),
                    saturated_product(cost.block_buffer_bytes, 2));
  const std::uint64_t encoding =
      saturated_sum(saturated_sum(image, saturated_product(plane, saturated_sum(threads, 1))),
                    saturated_product(coded, kCodedWhileEncoding));
  const std::uint64_t writing = saturated_product(coded, kCodedWhileWriting);
  const std::uint64_t helpers = threads > 1 ? threads - 1 : 0;
  return saturated_sum(std::max({decoding, encoding, writing}),
                       saturated_product(helpers, saturated_sum(thread_stack, kEncoderBytes)));
}
