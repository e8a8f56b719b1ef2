#include "blur/stack_blur.h"

#include <opencv2/core.hpp>
#include <stdexcept>

namespace brinell {
namespace {

// One line of `n` samples `stride` bytes apart. The triangular sum is two
// boxes of width r+1 in a row, each a difference of prefix sums.
void BlurLine(uint8_t* line, int n, int stride, int r, StackBlurScratch& s) {
  const int ext = n + 2 * r;
  s.prefix.resize(ext + 1);
  s.prefix[0] = 0;
  for (int j = 0; j < ext; ++j) {
    const int src = std::min(std::max(j - r, 0), n - 1);
    s.prefix[j + 1] = s.prefix[j] + line[int64_t{src} * stride];
  }
  // boxes(j) = sum of extended samples j .. j + r, for j in 0 .. n + r - 1.
  s.boxes.resize(n + r + 1);
  s.boxes[0] = 0;
  for (int j = 0; j < n + r; ++j) s.boxes[j + 1] = s.boxes[j] + s.prefix[j + r + 1] - s.prefix[j];
  const int64_t div = int64_t{r + 1} * (r + 1);
  for (int i = 0; i < n; ++i) {
    // Output i centres on extended sample i + r: boxes starting at i .. i + r.
    const int64_t sum = s.boxes[i + r + 1] - s.boxes[i];
    line[int64_t{i} * stride] = static_cast<uint8_t>((sum + div / 2) / div);
  }
}

void BlurRows(cv::Mat& image, int ksize, StackBlurScratch& s) {
  const int ch = image.channels();
  for (int y = 0; y < image.rows; ++y) {
    uint8_t* row = image.ptr<uint8_t>(y);
    for (int c = 0; c < ch; ++c) BlurLine(row + c, image.cols, ch, ksize / 2, s);
  }
}

}  // namespace

void stackBlur(cv::Mat& image, int ksize_x, int ksize_y, StackBlurScratch& scratch) {
  if (ksize_x <= 0 || ksize_y <= 0 || ksize_x % 2 == 0 || ksize_y % 2 == 0) {
    throw std::invalid_argument("stackBlur: kernel sizes must be odd and positive");
  }
  if (image.depth() != CV_8U || image.empty()) return;
  if (ksize_x > 1) BlurRows(image, ksize_x, scratch);
  if (ksize_y > 1) {
    // Columns are blurred as the rows of the transposed image: contiguous reads.
    cv::transpose(image, scratch.transposed);
    BlurRows(scratch.transposed, ksize_y, scratch);
    cv::transpose(scratch.transposed, image);
  }
}

void stackBlur(cv::Mat& image, int ksize_x, int ksize_y) {
  StackBlurScratch scratch;
  stackBlur(image, ksize_x, ksize_y, scratch);
}

}  // namespace brinell
