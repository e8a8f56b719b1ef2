#pragma once
// The voicing (pitch strength) value of both filter-bank recipes.

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The largest normalised autocorrelation of the n values x (the windowed,
// zero-filled frame) above 0 over the lags [lag_begin, lag_end), in float:
// sum_k x[k] x[k + j] / (n - j) / (sum_k x[k]^2 / n). 0 when none is above 0
// or the frame is silent. No allocation.
float feat_voicing(const float* x, int n, int lag_begin, int lag_end);

SONARO_PROFILE_END
}  // namespace sonaro
