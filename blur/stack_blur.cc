#include "blur/stack_blur.h"

#include <immintrin.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "blur/stack_blur_divider.h"

namespace brinell {
namespace {

// The triangular sum over offsets -r..r is T(i) = B(i) + ... + B(i + r), where
// B(j) is the box sum of the edge-extended samples j .. j + r. Both slide:
// T(i+1) = T(i) + B(i+r+1) - B(i), and each B moves by one sample in and one
// out, so a pixel costs the same whatever the radius. Every line of samples
// is `width` independent lanes side by side, so the lanes vectorise.

// Rows of the row pass turned together: two squares of 16 x 16 bytes, so
// that a pixel's lanes fill whole AVX2 steps.
constexpr int kBlockRows = 32;

// The running sums of every lane: T(i) plus the rounding, B(i) and B(i+r+1).
struct Lanes {
  int32_t* __restrict total;
  int32_t* __restrict back;
  int32_t* __restrict front;
};

// One step of the lanes from `begin` on: d gets T(i) / weight, and the sums
// move on by one sample.
template <class Divider>
void Step(int begin, int width, const Lanes& s, const Divider div, uint8_t* __restrict d, const uint8_t* b_in,
          const uint8_t* b_out, const uint8_t* f_in) {
  for (int x = begin; x < width; ++x) {
    d[x] = div(s.total[x]);
    s.total[x] += s.front[x] - s.back[x];
    s.back[x] += b_in[x] - b_out[x];
    s.front[x] += f_in[x] - b_in[x];
  }
}

// Sixteen lanes at a time: the compiler does not vectorise the conversions
// through float and back to bytes on its own.
void StepSse2(int begin, int width, const Lanes& s, const FloatDivider div, uint8_t* __restrict d,
              const uint8_t* b_in, const uint8_t* b_out, const uint8_t* f_in) {
  const __m128 inv = _mm_set1_ps(div.inv);
  const __m128i zero = _mm_setzero_si128();
  // The four groups of four lanes of 16 bytes, widened to 32 bits.
  auto widen = [&](const uint8_t* p, __m128i out[4]) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    out[0] = _mm_unpacklo_epi16(lo, zero);
    out[1] = _mm_unpackhi_epi16(lo, zero);
    out[2] = _mm_unpacklo_epi16(hi, zero);
    out[3] = _mm_unpackhi_epi16(hi, zero);
  };
  int x = begin;
  for (; x + 16 <= width; x += 16) {
    __m128i in[4], out[4], ahead[4], q[4];
    widen(b_in + x, in);
    widen(b_out + x, out);
    widen(f_in + x, ahead);
    for (int k = 0; k < 4; ++k) {
      __m128i* t = reinterpret_cast<__m128i*>(s.total + x + 4 * k);
      __m128i* b = reinterpret_cast<__m128i*>(s.back + x + 4 * k);
      __m128i* f = reinterpret_cast<__m128i*>(s.front + x + 4 * k);
      const __m128i tv = _mm_loadu_si128(t), bv = _mm_loadu_si128(b), fv = _mm_loadu_si128(f);
      q[k] = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(tv), inv));
      _mm_storeu_si128(t, _mm_add_epi32(tv, _mm_sub_epi32(fv, bv)));
      _mm_storeu_si128(b, _mm_add_epi32(bv, _mm_sub_epi32(in[k], out[k])));
      _mm_storeu_si128(f, _mm_add_epi32(fv, _mm_sub_epi32(ahead[k], in[k])));
    }
    // Quotients are at most 255: both packs are exact.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), bytes);
  }
  Step<FloatDivider>(x, width, s, div, d, b_in, b_out, f_in);
}

// Eight bytes widened to 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Widen8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The same 32 lanes at a time where the processor has AVX2; the arithmetic is
// the same, so are the bytes.
__attribute__((target("avx2"))) void StepAvx2(int width, const Lanes& s, const FloatDivider div,
                                              uint8_t* __restrict d, const uint8_t* b_in, const uint8_t* b_out,
                                              const uint8_t* f_in) {
  const __m256 inv = _mm256_set1_ps(div.inv);
  // The packs work within 128-bit halves; this puts the four quarters back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i q[4];
    for (int k = 0; k < 4; ++k) {
      const int at = x + 8 * k;
      __m256i* t = reinterpret_cast<__m256i*>(s.total + at);
      __m256i* b = reinterpret_cast<__m256i*>(s.back + at);
      __m256i* f = reinterpret_cast<__m256i*>(s.front + at);
      const __m256i tv = _mm256_loadu_si256(t), bv = _mm256_loadu_si256(b), fv = _mm256_loadu_si256(f);
      const __m256i in = Widen8(b_in + at);
      q[k] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(tv), inv));
      _mm256_storeu_si256(t, _mm256_add_epi32(tv, _mm256_sub_epi32(fv, bv)));
      _mm256_storeu_si256(b, _mm256_add_epi32(bv, _mm256_sub_epi32(in, Widen8(b_out + at))));
      _mm256_storeu_si256(f, _mm256_add_epi32(fv, _mm256_sub_epi32(Widen8(f_in + at), in)));
    }
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permutevar8x32_epi32(bytes, order));
  }
  StepSse2(x, width, s, div, d, b_in, b_out, f_in);
}

// One step of every lane, with the widest code the processor runs.
void StepAll(int width, const Lanes& s, const FloatDivider div, uint8_t* d, const uint8_t* b_in,
             const uint8_t* b_out, const uint8_t* f_in) {
  if (__builtin_cpu_supports("avx2")) {
    StepAvx2(width, s, div, d, b_in, b_out, f_in);
  } else {
    StepSse2(0, width, s, div, d, b_in, b_out, f_in);
  }
}

void StepAll(int width, const Lanes& s, const IntegerDivider div, uint8_t* d, const uint8_t* b_in,
             const uint8_t* b_out, const uint8_t* f_in) {
  Step(0, width, s, div, d, b_in, b_out, f_in);
}

// One pass over n lines of `width` lanes: line(j) is the line of extended
// index j (sample j - r, clamped to the edges), out(i) receives result line i.
template <class Divider, class Line, class Out>
void Slide(int n, int width, int r, int32_t half, const Divider div, Line line, Out out, StackBlurScratch::LaneSums& s) {
  s.total.assign(width, half);  // the rounding rides along in the running total
  s.back.assign(width, 0);
  s.front.assign(width, 0);
  const Lanes lanes{s.total.data(), s.back.data(), s.front.data()};
  for (int t = 0; t <= r; ++t) {
    const uint8_t* p = line(t);
    for (int x = 0; x < width; ++x) lanes.front[x] += p[x];  // B(0), advanced below
  }
  std::copy(lanes.front, lanes.front + width, lanes.back);
  for (int j = 0; j <= r; ++j) {
    const uint8_t* in = line(j + r + 1);
    const uint8_t* gone = line(j);
    for (int x = 0; x < width; ++x) {
      lanes.total[x] += lanes.front[x];
      lanes.front[x] += in[x] - gone[x];
    }
  }
  for (int i = 0; i < n; ++i) StepAll(width, lanes, div, out(i), line(i + r + 1), line(i), line(i + 2 * r + 2));
}

// The 16 x 16 bytes at `from` (rows from_stride apart) to `to` (rows
// to_stride apart), transposed: four rounds of pairing row i with row i + 8
// byte by byte turn the square.
void Transpose16(const uint8_t* from, size_t from_stride, uint8_t* to, size_t to_stride) {
  __m128i r[16], t[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * from_stride));
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
    std::copy(t, t + 16, r);
  }
  for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * to_stride), r[i]);
}

// Rows y0 .. y0 + rows - 1 (at most kBlockRows) of src blurred along the
// row into `to`, rows to_step apart. The rows are turned so that byte p of
// row y is lane y of line p: a pixel's line is then its ch byte lines,
// kBlockRows * ch lanes side by side, and the pass slides over pixels. A
// block short of rows computes lanes nobody reads.
template <class Divider>
void BlurRowBlock(const cv::Mat& src, int y0, int rows, uint8_t* to, size_t to_step, int r, int32_t half,
                  const Divider& div, StackBlurScratch& s) {
  const int n = src.cols;
  const size_t bytes = size_t(n) * src.channels(), lanes = size_t(kBlockRows) * src.channels();
  s.block_in.resize(bytes * kBlockRows);
  s.block_out.resize(bytes * kBlockRows);
  uint8_t* in = s.block_in.data();
  uint8_t* out = s.block_out.data();
  const size_t whole = bytes / 16 * 16;  // bytes of a row turned 16 at a time
  const int turned = rows / 16 * 16;     // rows turned 16 at a time; the rest byte by byte
  for (int h = 0; h < turned; h += 16) {
    for (size_t p = 0; p < whole; p += 16) {
      Transpose16(src.ptr<uint8_t>(y0 + h) + p, src.step, in + p * kBlockRows + h, kBlockRows);
    }
  }
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = src.ptr<uint8_t>(y0 + y);
    for (size_t p = y < turned ? whole : 0; p < bytes; ++p) in[p * kBlockRows + y] = row[p];
  }
  Slide(
      n, static_cast<int>(lanes), r, half, div, [&](int j) { return in + size_t(std::clamp(j - r, 0, n - 1)) * lanes; },
      [&](int i) { return out + size_t(i) * lanes; }, s.row_sums);
  for (int h = 0; h < turned; h += 16) {
    for (size_t p = 0; p < whole; p += 16) Transpose16(out + p * kBlockRows + h, kBlockRows, to + h * to_step + p, to_step);
  }
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = to + y * to_step;
    for (size_t p = y < turned ? whole : 0; p < bytes; ++p) row[p] = out[p * kBlockRows + y];
  }
}

// The row pass alone, from src into dst.
template <class Divider>
void BlurRows(const cv::Mat& src, cv::Mat& dst, int r, int32_t half, const Divider& div, StackBlurScratch& s) {
  for (int y0 = 0; y0 < src.rows; y0 += kBlockRows) {
    BlurRowBlock(src, y0, std::min(kBlockRows, src.rows - y0), dst.ptr<uint8_t>(y0), dst.step, r, half, div, s);
  }
}

// The column pass alone, all columns at once, row by row, from src to dst
// (same size, not the same memory).
template <class Divider>
void BlurColumns(const cv::Mat& src, cv::Mat& dst, int r, int32_t half, const Divider& div, StackBlurScratch& s) {
  const int rows = src.rows;
  Slide(
      rows, src.cols * src.channels(), r, half, div,
      [&](int j) { return src.ptr<uint8_t>(std::clamp(j - r, 0, rows - 1)); },
      [&](int i) { return dst.ptr<uint8_t>(i); }, s.column_sums);
}

// Both passes, the row pass a block ahead of what the column pass reads:
// its rows wait in a ring of whole blocks that holds every row the column
// pass still needs (2 ry + 3 around the one it writes), so they are read
// back while still in cache. Every source row is read before the column pass
// writes that row, so src may be dst.
template <class RowDivider, class ColumnDivider>
void BlurBoth(const cv::Mat& src, cv::Mat& dst, int rx, int32_t half_x, const RowDivider& div_x, int ry,
              int32_t half_y, const ColumnDivider& div_y, StackBlurScratch& s) {
  const int rows = src.rows;
  const int64_t needed = 2 * int64_t{ry} + 3 + kBlockRows;
  const int ring = static_cast<int>(std::min<int64_t>(rows, (needed + kBlockRows - 1) / kBlockRows * kBlockRows));
  s.rows.create(ring, src.cols * src.channels(), CV_8UC1);
  int produced = 0;  // rows 0 .. produced - 1 have had their row pass
  auto line = [&](int j) {
    const int k = std::clamp(j - ry, 0, rows - 1);
    while (produced <= k) {
      // Blocks start at multiples of kBlockRows, as does the ring when it wraps: a block's rows are adjacent.
      const int n = std::min(kBlockRows, rows - produced);
      BlurRowBlock(src, produced, n, s.rows.ptr<uint8_t>(produced % ring), s.rows.step, rx, half_x, div_x, s);
      produced += n;
    }
    return s.rows.ptr<uint8_t>(k % ring);
  };
  Slide(rows, src.cols * src.channels(), ry, half_y, div_y, line, [&](int i) { return dst.ptr<uint8_t>(i); },
        s.column_sums);
}

// Calls f with the fastest divider that is exact for this kernel's weight.
template <class F>
void WithDivider(int r, F f) {
  const uint32_t weight = uint32_t(r + 1) * uint32_t(r + 1);
  const int32_t half = static_cast<int32_t>(weight / 2);
  if (weight <= FloatDivider::kMaxDivisor) {
    f(half, FloatDivider(weight));
  } else {
    f(half, IntegerDivider(weight));
  }
}

}  // namespace

void stackBlur(const cv::Mat& src, cv::Mat& dst, int ksize_x, int ksize_y, StackBlurScratch& scratch) {
  if (ksize_x <= 0 || ksize_y <= 0 || ksize_x % 2 == 0 || ksize_y % 2 == 0 || ksize_x > 509 ||
      ksize_y > 509) {
    throw std::invalid_argument("stackBlur: kernel sizes must be odd, positive and at most 509");
  }
  dst.create(src.size(), src.type());
  if (src.depth() != CV_8U || src.empty() || ksize_x * ksize_y == 1) {
    if (dst.data != src.data) src.copyTo(dst);
    return;
  }
  const int rx = ksize_x / 2, ry = ksize_y / 2;
  if (ksize_x > 1 && ksize_y > 1) {
    WithDivider(rx, [&](int32_t half_x, const auto& div_x) {
      WithDivider(ry, [&](int32_t half_y, const auto& div_y) {
        BlurBoth(src, dst, rx, half_x, div_x, ry, half_y, div_y, scratch);
      });
    });
  } else if (ksize_x > 1) {
    WithDivider(rx, [&](int32_t half, const auto& div) { BlurRows(src, dst, rx, half, div, scratch); });
  } else {
    // The column pass reads rows behind the one it writes, so it never runs in place.
    const cv::Mat* rows = &src;
    if (src.data == dst.data) {
      src.copyTo(scratch.rows);
      rows = &scratch.rows;
    }
    WithDivider(ry, [&](int32_t half, const auto& div) { BlurColumns(*rows, dst, ry, half, div, scratch); });
  }
}

void stackBlur(cv::Mat& image, int ksize_x, int ksize_y, StackBlurScratch& scratch) {
  stackBlur(image, image, ksize_x, ksize_y, scratch);
}

void stackBlur(cv::Mat& image, int ksize_x, int ksize_y) {
  StackBlurScratch scratch;
  stackBlur(image, ksize_x, ksize_y, scratch);
}

}  // namespace brinell
