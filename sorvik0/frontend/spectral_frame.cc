/*
 * Prepares one windowed frame of samples and runs its Fourier transform, and supplies the size
 * arithmetic and checks around it. A caller first asks legacy_framing_problem() whether its
 * settings fit, then builds a spectral_frame_t and calls transform() per frame, giving back the
 * returned sample as the next carry.
 */
#include "sorvik0/frontend/spectral_frame.h"

#include "sonaro/core/eigen_checked_resize.h"
#include <algorithm>
#include <cmath>
#include <sstream>

#include "sonaro/frontend/feat_hamming_window.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

int legacy_frame_samples(int rate, float seconds) {
  // The negated test also catches NaN, for which both comparisons are false.
  const float product = static_cast<float>(rate) * seconds;
  // 2^31 is exact in float; anything at or past it does not fit.
  if (!(product > -2147483648.0f && product < 2147483648.0f)) return -1;
  return static_cast<int>(std::trunc(product));
}

std::string legacy_framing_problem(const std::string& who, int rate, float window_len, int fft_size) {
  std::ostringstream s;
  s << who << ": ";
  if (rate <= 0) {
    s << "rate " << rate << " must be positive";
  } else if (fft_size <= 0 || fft_size > kLegacyMaxFftSize || (fft_size & (fft_size - 1)) != 0) {
    s << "fft_size " << fft_size << " must be a power of two up to " << kLegacyMaxFftSize;
  } else if (const int w = legacy_frame_samples(rate, window_len); w < 2 || w > fft_size) {
    s << "window_len " << window_len << " gives a window of " << w << " samples at rate " << rate
      << "; it needs 2 to fft_size (" << fft_size << ")";
  } else if (legacy_frame_samples(rate, 0.01f) < 1) {
    s << "rate " << rate << " gives a frame shift of no sample";
  } else {
    return {};
  }
  return s.str();
}

spectral_frame_t::spectral_frame_t(int window, int fft_size)
    : fft_size_(fft_size),
      window_(feat_hamming_window(window)),
      fft_(static_cast<std::size_t>(fft_size)),
      frame_(static_cast<std::size_t>(fft_size), 0.0f),
      spectrum_(2 * static_cast<std::size_t>(fft_size), 0.0f) {}

float spectral_frame_t::transform(const float* samples, int count, float carry, int next_carry) {
  const int n = count;
  float* x = frame_.data();
  const float next = next_carry >= 0 && next_carry < n ? samples[next_carry] : 0.0f;
  // From the raw samples: the same values as filtering in place downwards.
  Eigen::Map<Eigen::ArrayXf> head(x + 1, n - 1);
  head = Eigen::Map<const Eigen::ArrayXf>(samples + 1, n - 1) -
         kPreemphasis * Eigen::Map<const Eigen::ArrayXf>(samples, n - 1);
  // With carry 0 and samples 100 and 200, the frame starts 100, 200 - 97 = 103.
  x[0] = samples[0] - kPreemphasis * carry;
  // Clears what the previous call left behind the new samples.
  std::fill(x + n, x + fft_size_, 0.0f);
  const int w = window();
  Eigen::Map<Eigen::ArrayXf>(x, w) *= Eigen::Map<const Eigen::ArrayXf>(window_.data(), w);

  Eigen::Map<Eigen::ArrayXf, 0, Eigen::InnerStride<2>> re(spectrum_.data(), fft_size_);
  Eigen::Map<Eigen::ArrayXf, 0, Eigen::InnerStride<2>> im(spectrum_.data() + 1, fft_size_);
  re = Eigen::Map<const Eigen::ArrayXf>(x, fft_size_);
  // The transform runs in place, so the imaginary parts still hold the last spectrum and must be
  // zeroed every time.
  im.setZero();
  fft_.run(spectrum_.data());
  return next;
}

SONARO_PROFILE_END
}  // namespace sonaro
