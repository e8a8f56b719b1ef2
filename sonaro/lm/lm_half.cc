/*
 * Converts single values between binary32 and binary16 by integer arithmetic on their bit
 * patterns, with no shared state. Narrowing splits the magnitude into ranges and rounds the
 * dropped bits; widening rebuilds the larger exponent without loss.
 */
#include "sonaro/lm/lm_half.h"

#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro::lm_half {
SONARO_PROFILE_BEGIN

uint16_t float_to_half(float value) {
  const uint32_t f = std::bit_cast<uint32_t>(value);
  const uint32_t sign = (f >> 16) & 0x8000u;
  const uint32_t abs = f & 0x7FFFFFFFu;
  if (abs > 0x7F800000u) return static_cast<uint16_t>(sign | 0x7E00u);  // every NaN: the quiet NaN
  if (abs == 0x7F800000u) return static_cast<uint16_t>(sign | 0x7C00u);
  // 0x477FF000 is 65520, the tie between 65504 and 65536, which goes to infinity. Below it the
  // normal path yields at most 0x7BFF, so rounding there never reaches infinity.
  if (abs >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00u);  // rounds past 65504
  if (abs < 0x38800000u) {  // below the smallest normal half: subnormal or zero
    if (abs < 0x33000000u) return static_cast<uint16_t>(sign);  // at most half of the smallest subnormal
    const uint32_t exponent = abs >> 23;
    const uint32_t mantissa = (abs & 0x7FFFFFu) | 0x800000u;
    // The result counts units of 2^-24: 2^-15 has exponent 112, so the shift is 14 and 0x800000
    // becomes 0x200, or 512 units.
    const uint32_t shift = 126u - exponent;  // 14..24 bits dropped
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = ((abs >> 13) - (112u << 10));  // rebias exponent 127 -> 15
  const uint32_t rest = abs & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // carry may reach the exponent: correct
  return static_cast<uint16_t>(sign | half);
}

float half_to_float(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1Fu) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {  // subnormal: normalise
    // 113 is the binary32 exponent of 2^-14. Mantissa 1 needs ten shifts and ends at 103, which is
    // 2^-24. The zero case above keeps the loop finite.
    uint32_t e = 113u;
    while (!(mantissa & 0x400u)) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
  }
  return std::bit_cast<float>(bits);
}

SONARO_PROFILE_END
}  // namespace sonaro::lm_half
