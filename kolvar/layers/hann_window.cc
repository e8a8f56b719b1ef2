#include "kolvar/layers/hann_window.h"

#include <cmath>
#include <numbers>

namespace tts::layers {

Vector hann_window(int n, bool periodic) {
  checked_size(n);
  Vector w(n);
  for (int i = 0; i < n; ++i) w[i] = hann_sample(i, n, periodic);
  return w;
}

float hann_sample(int64_t i, int64_t n, bool periodic) {
  const int64_t period = periodic ? n : n - 1;
  if (period == 0) return 1.0f;  // one symmetric sample: the limit of the formula
  // The step is rounded to float first, as the reference window computes it.
  const float step = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(period));
  return 0.5f - 0.5f * std::cos(static_cast<float>(i) * step);
}

}  // namespace tts::layers
