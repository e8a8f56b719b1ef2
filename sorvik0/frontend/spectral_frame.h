#pragma once
// One analysis frame of the legacy spectral processors ("fft", "fbank"):
// pre-emphasis, symmetric Hamming window and the radix-2 complex transform,
// in their fixed float/double steps, into buffers the object owns.
//
// Not thread-safe: one per processor. transform() allocates nothing.

#include <string>
#include <vector>

#include "sonaro/frontend/feat_fft_plan.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Largest FFT size a legacy processor accepts, so that a setting costs
// memory in proportion to real audio frames.
constexpr int kLegacyMaxFftSize = 65536;

// The frame sizes of a rate and a length in seconds: trunc(float(rate) x
// seconds), the product in float. -1 when the product is not a number or
// does not fit an int.
int legacy_frame_samples(int rate, float seconds);

// The first problem of the framing settings of processor `who`, naming the
// key and value; empty when the processor can run them. The window W and
// shift S are legacy_frame_samples of window_len and 0.01 s.
std::string legacy_framing_problem(const std::string& who, int rate, float window_len, int fft_size);

class spectral_frame_t {
 public:
  static constexpr float kPreemphasis = 0.97f;

  // 2 <= window <= fft_size, fft_size a power of two (the caller validates;
  // an FFT size that is not one throws incorrect_use_exception).
  spectral_frame_t(int window, int fft_size);

  int window() const { return static_cast<int>(window_.size()); }
  int fft_size() const { return fft_size_; }

  // The frame of `count` (1 ... window()) samples, zero-filled to the FFT
  // size, pre-emphasised over them with `carry` as the raw sample before
  // them, windowed and transformed. Answers the raw sample at index
  // `next_carry` (the one before the next frame; 0 past the samples).
  float transform(const float* samples, int count, float carry, int next_carry);

  // The windowed frame (fft_size() values) and its transform (fft_size()
  // interleaved complex values) of the last transform().
  const float* frame() const { return frame_.data(); }
  const float* spectrum() const { return spectrum_.data(); }

 private:
  int fft_size_;
  std::vector<float> window_;
  feat_fft_plan_t fft_;
  std::vector<float> frame_;
  std::vector<float> spectrum_;
};

SONARO_PROFILE_END
}  // namespace sonaro
