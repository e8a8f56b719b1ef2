#include "kolvar/layers/hann_window.h"

#include <cmath>
#include <numbers>

namespace tts::layers {

Vector hann_window(int n, bool periodic) {
  checked_size(n);
  const int period = periodic ? n : n - 1;
  Vector w(n);
  if (n == 0) return w;
  if (period == 0) {  // one symmetric sample: the limit of the formula
    w[0] = 1.0f;
    return w;
  }
  // The step is rounded to float first, as the reference window computes it.
  const float step = static_cast<float>(2.0 * std::numbers::pi / period);
  for (int i = 0; i < n; ++i) w[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * step);
  return w;
}

}  // namespace tts::layers
