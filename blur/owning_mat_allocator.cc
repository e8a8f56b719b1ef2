/*
 * Supplies cv::Mat with pixel memory through one allocator shared by the whole process. allocate
 * flags blocks the caller provided, and deallocate reads that flag to free only pixels it obtained
 * itself.
 */
#include "blur/owning_mat_allocator.h"

#include <memory>

namespace brinell {
namespace {

// OpenCV's mark for a step it is to compute (its C interface's kAutoStep).
constexpr size_t kAutoStep = 0x7fffffff;

class OwningMatAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    // Steps are built from the innermost dimension out: 480 x 640 of CV_8UC3 gives step[1] = 3,
    // step[0] = 1920 and a total of 921600 bytes.
    for (int i = dims - 1; i >= 0; --i) {
      if (step != nullptr) {
        if (data != nullptr && step[i] != kAutoStep) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= sizes[i];
    }
    // Until release() the unique_ptr owns the record, so it is not leaked if fastMalloc throws.
    auto u = std::make_unique<cv::UMatData>(this);
    u->data = u->origdata = data != nullptr ? static_cast<uchar*>(data) : static_cast<uchar*>(cv::fastMalloc(total));
    u->size = total;
    if (data != nullptr) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u.release();
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (u == nullptr) return;
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) cv::fastFree(u->origdata);
    delete u;
  }
};

}  // namespace

cv::MatAllocator* owningMatAllocator() {
  static OwningMatAllocator allocator;  // images may outlive any handle: never destroyed before them
  return &allocator;
}

}  // namespace brinell
