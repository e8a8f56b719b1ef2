#pragma once
// IEEE 754 half-precision conversions for 16-bit feature rows and scores.
// Float to half rounds to nearest, ties to even; overflow gives infinity and
// every NaN gives the quiet NaN 0x7E00 (with the sign). Half to float is exact.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

uint32_t float_to_half_value(float value);  // the pattern in the low 16 bits
uint32_t float_to_half(const float* value);
float half_to_float_value(uint16_t half);
float half_to_float(const uint16_t* half);

SONARO_PROFILE_END
}  // namespace sonaro
