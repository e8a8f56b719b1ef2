#pragma once
// Power spectrum of a real frame for the torch-style extractor: the frame's
// M real values become M / 2 complex points (even samples real, odd samples
// imaginary), one complex FFT of that half size runs over split real and
// imaginary arrays, and a split step separates the spectra of the two
// interleaved halves. Twiddles come from double precision. The baseline build
// runs four-wide stages; the AVX2 build folds the bit reversal into a first
// radix-8 pass and runs eight-wide stages two at a time.
//
// The other extractor keeps its own transform, whose exact float operations
// its results depend on.
//
// Immutable after construction; power() may be called from many threads on
// different buffers.

#include <cstddef>
#include <vector>

#include "sonaro/frontend/torch_feat_isa.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The tables every build of the transform reads.
struct torch_feat_fft_tables_t {
  std::size_t points = 0;             // M / 2
  std::vector<std::size_t> reversed;  // bit-reversed position of point n
  // exp(-2 pi i t / len) for the stages len = 8 .. points, t < len / 2,
  // stage after stage.
  std::vector<float> stage_re, stage_im;
  // exp(-2 pi i k / M), k < points, for the split step.
  std::vector<float> split_re, split_im;
};

class torch_feat_real_fft_t {
 public:
  // size: real points M, a power of two of at least 2 (else
  // incorrect_use_exception). isa: a build this processor runs (else
  // incorrect_use_exception); the wide build serves M >= 128, smaller sizes
  // take the baseline.
  explicit torch_feat_real_fft_t(std::size_t size, torch_feat_isa_t isa = torch_feat_best_isa());

  std::size_t size() const { return size_; }
  // power[k] = |X[k]|^2 for k < M / 2, X the DFT of frame[0 .. M). work holds
  // M floats. No allocation.
  void power(const float* frame, float* power, float* work) const;

 private:
  std::size_t size_;
  torch_feat_isa_t isa_;
  torch_feat_fft_tables_t tables_;
};

SONARO_PROFILE_END
}  // namespace sonaro
