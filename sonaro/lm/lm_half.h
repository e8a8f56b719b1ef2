#pragma once
// IEEE 754 binary16 <-> binary32 for the two-byte ".lm.bin" records.
// Kept inside the LM module so it does not depend on the network runtime;
// the same conversion as the runtime's float_to_half/half_to_float.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro::lm_half {
SONARO_PROFILE_BEGIN

// Rounds to nearest, ties to even; beyond the range gives infinity; every
// NaN gives the quiet NaN 0x7E00 with its sign.
uint16_t float_to_half(float value);
// Exact, subnormals, infinities and NaN included.
float half_to_float(uint16_t half);

SONARO_PROFILE_END
}  // namespace sonaro::lm_half
