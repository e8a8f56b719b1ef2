#include "blur/stack_blur.h"

#include <opencv2/core.hpp>
#include <stdexcept>

namespace brinell {
namespace {

// The triangular sum over offsets -r..r is T(i) = B(i) + ... + B(i + r), where
// B(j) is the box sum of the edge-extended samples j .. j + r. Both slide:
// T(i+1) = T(i) + B(i+r+1) - B(i), and each B moves by one sample in and one
// out, so a pixel costs the same whatever the radius.

// floor((sum + div/2) / div) by a 32 x 32 -> 64-bit multiply and a shift
// (which vectorises). With 2^k < div <= 2^(k+1), mul = ceil(2^(32+k) / div)
// fits 32 bits and the result is exact while (sum + div/2) * div < 2^(32+k),
// which sum <= 255 * div keeps for every div up to 2^16: kernels up to 509.
struct Divider {
  explicit Divider(uint32_t d) : half(d / 2) {
    int k = 0;
    while ((uint64_t{2} << k) < d) ++k;  // 2^k < d <= 2^(k+1)
    shift = 32 + k;
    mul = static_cast<uint32_t>(((uint64_t{1} << shift) + d - 1) / d);
  }
  uint8_t operator()(int32_t sum) const {
    return static_cast<uint8_t>((uint64_t{static_cast<uint32_t>(sum) + half} * mul) >> shift);
  }
  uint32_t half, mul;
  int shift;
};

// One row of n pixels with `ch` interleaved channels, from src to dst; ext
// (scratch) receives the row with r + 2 replicated pixels before and r + 2 after.
void BlurRow(const uint8_t* src, uint8_t* dst, int n, int ch, int r, const Divider& div,
             std::vector<int32_t>& ext_buf) {
  const int pad = r + 2;
  ext_buf.resize(size_t(n + 2 * pad) * ch);
  int32_t* ext = ext_buf.data();
  for (int j = 0; j < n + 2 * pad; ++j) {
    const uint8_t* p = src + std::min(std::max(j - pad, 0), n - 1) * ch;
    for (int c = 0; c < ch; ++c) ext[j * ch + c] = p[c];
  }
  // Extended index e(j) of the sliding formulas is buffer index j + 2 (= j - r + pad).
  const int32_t* e = ext + 2 * ch;
  for (int c = 0; c < ch; ++c) {
    int32_t box = 0;
    for (int t = 0; t <= r; ++t) box += e[t * ch + c];
    int32_t back = box, total = 0;
    for (int j = 0; j <= r; ++j) {
      total += box;
      box += e[(j + r + 1) * ch + c] - e[j * ch + c];
    }
    int32_t front = box;  // B(r + 1)
    const int32_t* b_out = e + c;
    const int32_t* b_in = e + (r + 1) * ch + c;
    const int32_t* f_in = e + (2 * r + 2) * ch + c;
    uint8_t* d = dst + c;
    for (int i = 0; i < n; ++i, b_out += ch, b_in += ch, f_in += ch, d += ch) {
      *d = div(total);
      total += front - back;
      back += *b_in - *b_out;
      front += *f_in - *b_in;
    }
  }
}

// All columns at once, row by row, from src to dst (same size).
void BlurColumns(const cv::Mat& src, cv::Mat& dst, int r, const Divider& div, StackBlurScratch& s) {
  const int rows = src.rows, width = src.cols * src.channels();
  auto row = [&](int j) { return src.ptr<uint8_t>(std::min(std::max(j - r, 0), rows - 1)); };
  s.total.assign(width, 0);
  s.back.assign(width, 0);
  s.front.assign(width, 0);
  int32_t* __restrict total = s.total.data();
  int32_t* __restrict back = s.back.data();
  int32_t* __restrict front = s.front.data();
  for (int t = 0; t <= r; ++t) {
    const uint8_t* p = row(t);
    for (int x = 0; x < width; ++x) front[x] += p[x];  // B(0), advanced below
  }
  std::copy(front, front + width, back);
  for (int j = 0; j <= r; ++j) {
    const uint8_t* in = row(j + r + 1);
    const uint8_t* out = row(j);
    for (int x = 0; x < width; ++x) {
      total[x] += front[x];
      front[x] += in[x] - out[x];
    }
  }
  for (int i = 0; i < rows; ++i) {
    uint8_t* __restrict d = dst.ptr<uint8_t>(i);
    const uint8_t* b_in = row(i + r + 1);
    const uint8_t* b_out = row(i);
    const uint8_t* f_in = row(i + 2 * r + 2);
    for (int x = 0; x < width; ++x) {
      d[x] = div(total[x]);
      total[x] += front[x] - back[x];
      back[x] += b_in[x] - b_out[x];
      front[x] += f_in[x] - b_in[x];
    }
  }
}

}  // namespace

void stackBlur(cv::Mat& image, int ksize_x, int ksize_y, StackBlurScratch& scratch) {
  if (ksize_x <= 0 || ksize_y <= 0 || ksize_x % 2 == 0 || ksize_y % 2 == 0 || ksize_x > 509 ||
      ksize_y > 509) {
    throw std::invalid_argument("stackBlur: kernel sizes must be odd, positive and at most 509");
  }
  if (image.depth() != CV_8U || image.empty()) return;
  const int ch = image.channels();
  scratch.rows.create(image.rows, image.cols, image.type());
  if (ksize_x > 1) {
    const int r = ksize_x / 2;
    const Divider div((r + 1) * (r + 1));
    for (int y = 0; y < image.rows; ++y) {
      BlurRow(image.ptr<uint8_t>(y), scratch.rows.ptr<uint8_t>(y), image.cols, ch, r, div, scratch.line);
    }
  } else {
    image.copyTo(scratch.rows);
  }
  if (ksize_y > 1) {
    const int r = ksize_y / 2;
    BlurColumns(scratch.rows, image, r, Divider((r + 1) * (r + 1)), scratch);
  } else {
    scratch.rows.copyTo(image);
  }
}

void stackBlur(cv::Mat& image, int ksize_x, int ksize_y) {
  StackBlurScratch scratch;
  stackBlur(image, ksize_x, ksize_y, scratch);
}

}  // namespace brinell
