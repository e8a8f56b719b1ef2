// Image memory for the engine's and the filter's own images. OpenCV's
// default allocator loses an image's pixels when the record it keeps beside
// them cannot be allocated; this one allocates the record first.
#pragma once

#include <opencv2/core/mat.hpp>

namespace brinell {

cv::MatAllocator* owningMatAllocator();

}  // namespace brinell
