#include "sonaro/nn/nn_half_float.h"

#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

uint32_t float_to_half_value(float value) {
  uint32_t u = std::bit_cast<uint32_t>(value);
  const uint32_t sign = u & 0x80000000u;
  u ^= sign;
  uint32_t half;
  if (u >= 0x47800000u) {  // 65536 and above, infinity, NaN
    half = u > 0x7F800000u ? 0x7E00u : 0x7C00u;
  } else if (u < 0x38800000u) {
    // Below the smallest normal half: adding 0.5 lets the float adder round the
    // magnitude to a multiple of 2^-24, which lands in the low mantissa bits.
    const float sum = std::bit_cast<float>(u) + 0.5f;
    half = std::bit_cast<uint32_t>(sum) & 0xFFFFu;
  } else {
    // Re-bias the exponent (127 -> 15) and round to nearest even in one add.
    half = ((u + 0xC8000FFFu + ((u >> 13) & 1u)) >> 13) & 0xFFFFu;
  }
  return half | (sign >> 16);
}

uint32_t float_to_half(const float* value) { return float_to_half_value(*value); }

float half_to_float_value(uint16_t half) {
  const uint32_t m = static_cast<uint32_t>(half & 0x7FFFu) << 13;
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = half & 0x7C00u;
  if (exponent == 0x7C00u) return std::bit_cast<float>((m + 0x70000000u) | sign);
  if (exponent == 0) {
    const float magnitude = std::bit_cast<float>(m + 0x38800000u) - std::bit_cast<float>(0x38800000u);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
  }
  return std::bit_cast<float>((m + 0x38000000u) | sign);
}

float half_to_float(const uint16_t* half) { return half_to_float_value(*half); }

SONARO_PROFILE_END
}  // namespace sonaro
