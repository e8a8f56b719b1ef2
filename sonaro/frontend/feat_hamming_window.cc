/*
 * Builds the taper in double and rounds each weight to float once; both ends get 0.08, the middle
 * of an odd length gets 1.
 */
#include "sonaro/frontend/feat_hamming_window.h"

#include <cmath>
#include <numbers>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::vector<float> feat_hamming_window(int n) {
  std::vector<float> w(static_cast<std::size_t>(n));
  const double denominator = static_cast<double>(n - 1);
  for (int i = 0; i < n; ++i) {
    w[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / denominator));
  }
  return w;
}

SONARO_PROFILE_END
}  // namespace sonaro
