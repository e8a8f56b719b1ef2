/*
 * Measures how periodic a frame is by comparing it with itself at each candidate lag.
 */
#include "sonaro/frontend/feat_voicing.h"

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

float feat_voicing(const float* x, int n, int lag_begin, int lag_end) {
  float e0 = 0.0f;
  for (int k = 0; k < n; ++k) e0 += x[k] * x[k];
  e0 /= static_cast<float>(n);
  // Silence leaves here, before e0 serves as a divisor.
  if (e0 <= 0.0f) return 0.0f;
  float best = 0.0f;
  // Stopping below n keeps the divisor n - j at 1 or more.
  for (int j = lag_begin; j < lag_end && j < n; ++j) {
    float s = 0.0f;
    for (int k = 0; k < n - j; ++k) s += x[k] * x[k + j];
    const float r = s / static_cast<float>(n - j) / e0;
    if (r > best) best = r;
  }
  return best;
}

SONARO_PROFILE_END
}  // namespace sonaro
