#pragma once
// Precomputed form of fft_in_place for one size: the twiddle factors of
// every stage (from the same float recurrence) and the bit-reversal swaps.
// Every butterfly performs the same float operations as fft_in_place, so the
// results are bit-identical; only the visiting order, which the disjoint
// butterflies of a stage do not depend on, changes to walk memory forwards
// four butterflies at a time.
//
// Immutable after construction; run() may be called from many threads on
// different data.

#include <cstddef>
#include <utility>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class feat_fft_plan_t {
 public:
  // points: complex points, a power of two (else incorrect_use_exception).
  explicit feat_fft_plan_t(std::size_t points);

  std::size_t points() const { return points_; }
  // data: 2 x points() floats, interleaved (re, im). No allocation.
  void run(float* data) const;

 private:
  std::size_t points_;
  std::vector<std::pair<std::size_t, std::size_t>> swaps_;  // 0-based complex indices
  // Interleaved (re, im); the s / 2 twiddles of stage s (s = 2, 4, ...)
  // start at complex position s / 2 - 1.
  std::vector<float> twiddles_;

  void run_stage_scalar(float* data, std::size_t s) const;
  void run_stage_packed(float* data, std::size_t s) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
