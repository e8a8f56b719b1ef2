#include "blur/stack_blur.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace brinell {
namespace {

// One line of `n` samples `stride` bytes apart. The triangular sum is two
// boxes of width r+1 in a row, each a difference of prefix sums.
void BlurLine(uint8_t* line, int n, int stride, int r, std::vector<int64_t>& prefix,
              std::vector<int64_t>& box_prefix) {
  const int ext = n + 2 * r;
  prefix.resize(ext + 1);
  prefix[0] = 0;
  for (int j = 0; j < ext; ++j) {
    const int src = std::min(std::max(j - r, 0), n - 1);
    prefix[j + 1] = prefix[j] + line[int64_t{src} * stride];
  }
  // box(j) = sum of extended samples j .. j + r, for j in 0 .. n + r - 1.
  box_prefix.resize(n + r + 1);
  box_prefix[0] = 0;
  for (int j = 0; j < n + r; ++j) box_prefix[j + 1] = box_prefix[j] + prefix[j + r + 1] - prefix[j];
  const int64_t div = int64_t{r + 1} * (r + 1);
  for (int i = 0; i < n; ++i) {
    // Output i centres on extended sample i + r: boxes starting at i .. i + r.
    const int64_t sum = box_prefix[i + r + 1] - box_prefix[i];
    line[int64_t{i} * stride] = static_cast<uint8_t>((sum + div / 2) / div);
  }
}

}  // namespace

void stackBlur(cv::Mat& image, int ksize_x, int ksize_y) {
  if (ksize_x <= 0 || ksize_y <= 0 || ksize_x % 2 == 0 || ksize_y % 2 == 0) {
    throw std::invalid_argument("stackBlur: kernel sizes must be odd and positive");
  }
  if (image.depth() != CV_8U || image.empty()) return;
  const int rows = image.rows, cols = image.cols, ch = image.channels();
  std::vector<int64_t> prefix, box_prefix;
  if (ksize_x > 1) {
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = image.ptr<uint8_t>(y);
      for (int c = 0; c < ch; ++c) BlurLine(row + c, cols, ch, ksize_x / 2, prefix, box_prefix);
    }
  }
  if (ksize_y > 1) {
    const int stride = static_cast<int>(image.step[0]);
    for (int x = 0; x < cols * ch; ++x) {
      BlurLine(image.ptr<uint8_t>(0) + x, rows, stride, ksize_y / 2, prefix, box_prefix);
    }
  }
}

}  // namespace brinell
