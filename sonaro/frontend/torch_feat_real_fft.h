#pragma once
// Power spectrum of a real frame for the torch-style extractor: the frame's
// M real values become M / 2 complex points (even samples real, odd samples
// imaginary), one complex FFT of that half size runs with four-wide stages
// over split real and imaginary arrays, and a split step separates the
// spectra of the two interleaved halves. Twiddles come from double precision.
//
// The other extractor keeps its own transform, whose exact float operations
// its results depend on.
//
// Immutable after construction; power() may be called from many threads on
// different buffers.

#include <cstddef>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class torch_feat_real_fft_t {
 public:
  // size: real points M, a power of two of at least 2 (else
  // incorrect_use_exception).
  explicit torch_feat_real_fft_t(std::size_t size);

  std::size_t size() const { return size_; }
  // power[k] = |X[k]|^2 for k < M / 2, X the DFT of frame[0 .. M). work holds
  // M floats. No allocation.
  void power(const float* frame, float* power, float* work) const;

 private:
  std::size_t size_;
  std::size_t points_;                   // M / 2
  std::vector<std::size_t> reversed_;  // bit-reversed position of point n
  // exp(-2 pi i t / len) for the stages len = 8 .. points_, t < len / 2,
  // stage after stage.
  std::vector<float> stage_re_, stage_im_;
  // exp(-2 pi i k / M), k < points_, for the split step.
  std::vector<float> split_re_, split_im_;
};

SONARO_PROFILE_END
}  // namespace sonaro
