#pragma once
// The mel scale of both filter-bank recipes and the snapping of a filter
// corner to the bin grid; the float/double steps are fixed, since trained
// models depend on the exact corners.

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// 2595 log10(1 + (hz / warp) / 700): the division in float, the rest in double.
float feat_mel_of(float hz, float warp);
// The frequency of mel value `mel` ((10^(mel / 2595) - 1) 700 warp, in
// double, stored as float), moved to the nearest multiple of bin_hz.
float feat_snapped_hz(float mel, float warp, float bin_hz);

SONARO_PROFILE_END
}  // namespace sonaro
