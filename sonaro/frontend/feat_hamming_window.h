#pragma once
// Symmetric Hamming window of both feature extractors.

#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// w[i] = float(0.54 - 0.46 cos(2 pi i / (n - 1))), computed in double.
// n must be at least 2 (the caller validates).
std::vector<float> feat_hamming_window(int n);

SONARO_PROFILE_END
}  // namespace sonaro
