// Stack blur of an 8-bit image in place: per axis, weights r+1-|d| for
// offsets |d| <= r (r = ksize / 2), edge pixels replicated, the row pass
// rounded to 8 bits before the column pass. Time per pixel does not depend
// on the kernel size.
#pragma once

#include <opencv2/core/mat.hpp>

namespace brinell {

// ksize_x and ksize_y odd and positive; image CV_8UC1..CV_8UC4.
void stackBlur(cv::Mat& image, int ksize_x, int ksize_y);

}  // namespace brinell
