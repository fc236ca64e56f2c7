#include "planes/image_memory.h"

#include <opencv2/core.hpp>

#include "platform/memory.h"

namespace {

// The library's standard allocator with the memory itself taken from the platform: the sizes
// and steps of a fresh continuous image, or the caller's own data left as it is.
class ImageMemoryAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag, cv::UMatUsageFlags) const override {
    std::size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step != nullptr) {
        if (data != nullptr && step[i] != cv::Mat::AUTO_STEP) {
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= static_cast<std::size_t>(sizes[i]);
    }
    void* pixels = data;
    if (pixels == nullptr) {
      pixels = allocate_large_block(total);
      if (pixels == nullptr) CV_Error(cv::Error::StsNoMem, "out of memory for the image");
    }
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = static_cast<uchar*>(pixels);
    u->size = total;
    if (data != nullptr) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
    return u != nullptr;
  }

  void deallocate(cv::UMatData* u) const override {
    if (u == nullptr) return;
    if ((u->flags & cv::UMatData::USER_ALLOCATED) == 0) free_large_block(u->origdata);
    delete u;
  }
};

}  // namespace

void use_image_memory_for_pixels() {
  // Lives as long as any image may: to the end of the process.
  static ImageMemoryAllocator allocator;
  cv::Mat::setDefaultAllocator(&allocator);
}
