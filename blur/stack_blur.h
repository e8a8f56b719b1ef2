// Stack blur of an 8-bit image in place: per axis, weights r+1-|d| for
// offsets |d| <= r (r = ksize / 2), edge pixels replicated, the row pass
// rounded to 8 bits before the column pass. Time per pixel does not depend
// on the kernel size.
#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "blur/owning_mat_allocator.h"

namespace brinell {

// Working memory kept between calls so equal-sized frames allocate nothing.
struct StackBlurScratch {
  StackBlurScratch() { rows.allocator = owningMatAllocator(); }
  cv::Mat rows;  // rows after the row pass, waiting for the column pass
  std::vector<uint8_t> block_in, block_out;  // a block of rows, turned
  struct LaneSums {
    std::vector<int32_t> total, back, front;
  };
  LaneSums row_sums, column_sums;  // the two passes run interleaved
};

// ksize_x and ksize_y odd, positive and at most 509 (std::invalid_argument
// otherwise);
// images of other depths than 8 bits are left alone.
void stackBlur(cv::Mat& image, int ksize_x, int ksize_y, StackBlurScratch& scratch);
void stackBlur(cv::Mat& image, int ksize_x, int ksize_y);
// The same from src into dst, which is created with src's size and type (a
// view of that size keeps its memory) and may be src; images of other depths
// are copied as they are. Saves the copy of the frame an in-place blur needs.
void stackBlur(const cv::Mat& src, cv::Mat& dst, int ksize_x, int ksize_y, StackBlurScratch& scratch);

}  // namespace brinell
