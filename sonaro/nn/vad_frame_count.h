#pragma once
// Durations in seconds as frame counts, for the voice activity processors of
// both generations.

#include <cstdint>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The largest frame count a duration may give, exclusive.
inline constexpr float kVadFrameLimit = 1073741824.0f;  // 2^30

// trunc(seconds / shift). Throws incorrect_use_exception "vad_nn_proc_t:
// <key> of <seconds> s is no frame count at a frame shift of <shift> s"
// unless the quotient lies above `lowest` and below kVadFrameLimit (so NaN,
// infinities and a shift of 0 are refused too).
int32_t vad_frame_count(const char* key, float seconds, float shift, float lowest);

SONARO_PROFILE_END
}  // namespace sonaro
