/*
 * Maps Hz to mel under a warp factor and back, where the way back ends on the grid of FFT bins.
 */
#include "sonaro/frontend/feat_mel_scale.h"

#include <cmath>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

float feat_mel_of(float hz, float warp) {
  const double f = static_cast<double>(hz / warp);
  return static_cast<float>(2595.0 * std::log10(f / 700.0 + 1.0));
}

float feat_snapped_hz(float mel, float warp, float bin_hz) {
  const float f = static_cast<float>((std::pow(10.0, static_cast<double>(mel) / 2595.0) - 1.0) * 700.0 *
                                     static_cast<double>(warp));
  // Adding 0.5 before trunc rounds to the nearest bin: with bin_hz 31.25, 100 Hz is 3.2 bins and
  // becomes 93.75.
  return static_cast<float>(std::trunc(static_cast<double>(f / bin_hz) + 0.5)) * bin_hz;
}

SONARO_PROFILE_END
}  // namespace sonaro
