/*
 * Works out once, for one transform size, which points to swap and which twiddle factors each
 * stage uses, then applies both to any number of buffers. The constructor fills swaps_ and
 * twiddles_; run performs the swaps and then the stages from shortest to longest, because each
 * stage combines the blocks of the one before. Short stages go through the scalar routine, the
 * rest through the packed one.
 */
#include "sonaro/frontend/feat_fft_plan.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

feat_fft_plan_t::feat_fft_plan_t(std::size_t points) : points_(points) {
  if (points == 0 || (points & (points - 1)) != 0) {
    throw incorrect_use_exception("feat_fft_plan_t: " + std::to_string(points) + " points are not a power of two");
  }
  const std::size_t n = 2 * points;
  std::size_t j = 1;
  for (std::size_t i = 1; i < n; i += 2) {
    // i and j are 1-based float positions; with 8 points, i = 3 and j = 9 store the pair (1, 4).
    if (j > i) swaps_.emplace_back((i - 1) / 2, (j - 1) / 2);
    std::size_t m = points;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  // The same recurrence as fft_in_place, stored instead of rerun per block.
  for (std::size_t s = 2; s < n; s <<= 1) {
    const float theta = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(s));
    const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
    const float h = static_cast<float>(std::sin(static_cast<double>(theta / 2.0f)));
    const float wpr = static_cast<float>(-2.0 * h * h);
    float wr = 1.0f;
    float wi = 0.0f;
    for (std::size_t m = 1; m < s; m += 2) {
      // Stage s adds s / 2 factors after the s / 2 - 1 of the shorter stages: stage 8 takes
      // complex positions 3 to 6.
      twiddles_.push_back(wr);
      twiddles_.push_back(wi);
      const float old_wr = wr;
      wr = wr + (wr * wpr - wi * wpi);
      wi = wi + (wi * wpr + old_wr * wpi);
    }
  }
}

// Stages of fewer than 4 twiddles: one butterfly at a time.
void feat_fft_plan_t::run_stage_scalar(float* data, std::size_t s) const {
  const std::size_t n = 2 * points_;
  const std::size_t count = s / 2;
  const float* w = twiddles_.data() + 2 * (count - 1);
  for (std::size_t block = 0; block < n; block += 2 * s) {
    float* lo = data + block;
    float* hi = lo + s;
    for (std::size_t t = 0; t < count; ++t) {
      const float wr = w[2 * t], wi = w[2 * t + 1];
      const float tr = wr * hi[2 * t] - wi * hi[2 * t + 1];
      const float ti = wr * hi[2 * t + 1] + wi * hi[2 * t];
      hi[2 * t] = lo[2 * t] - tr;
      hi[2 * t + 1] = lo[2 * t + 1] - ti;
      lo[2 * t] += tr;
      lo[2 * t + 1] += ti;
    }
  }
}

// Four butterflies at a time through Eigen's complex packets, whose product
// is (ar br - ai bi, ar bi + ai br) in the same order as the scalar loop.
void feat_fft_plan_t::run_stage_packed(float* data, std::size_t s) const {
  using c4 = Eigen::Array<std::complex<float>, 4, 1>;
  const std::size_t n = 2 * points_;
  const std::size_t count = s / 2;
  const auto* w = reinterpret_cast<const std::complex<float>*>(twiddles_.data()) + (count - 1);
  for (std::size_t block = 0; block < n; block += 2 * s) {
    auto* lo = reinterpret_cast<std::complex<float>*>(data + block);
    auto* hi = reinterpret_cast<std::complex<float>*>(data + block + s);
    // count is a power of two and at least 4 here, so steps of four leave no remainder.
    for (std::size_t t = 0; t < count; t += 4) {
      Eigen::Map<c4> l(lo + t), h(hi + t);
      // Held as a value, not a lazy expression, because h is overwritten next and l still needs
      // the product.
      const c4 product = Eigen::Map<const c4>(w + t) * h;
      h = l - product;
      l += product;
    }
  }
}

void feat_fft_plan_t::run(float* data) const {
  for (const auto& [a, b] : swaps_) {
    std::swap(data[2 * a], data[2 * b]);
    std::swap(data[2 * a + 1], data[2 * b + 1]);
  }
  for (std::size_t s = 2; s < 2 * points_; s <<= 1) {
    // Stages 2 and 4 have one and two factors, too few to fill a group of four.
    if (s / 2 >= 4) {
      run_stage_packed(data, s);
    } else {
      run_stage_scalar(data, s);
    }
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
