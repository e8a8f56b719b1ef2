// Division of the stack blur's weighted sums by the kernel weight, rounded as
// the blur rounds: the sums arrive with half the weight already added, so
// each is floor(v / d) for v <= 256 d.
#pragma once

#include <cmath>
#include <cstdint>

namespace brinell {

// By a 32 x 32 -> 64-bit multiply and a shift, exact for every d from 2 up
// to 2^16.
// With 2^k < d <= 2^(k+1), mul = ceil(2^(32+k) / d) fits 32 bits and the
// result is exact while v d < 2^(32+k), which v <= 256 d keeps.
struct IntegerDivider {
  explicit IntegerDivider(uint32_t d) {
    int k = 0;
    while ((uint64_t{2} << k) < d) ++k;  // 2^k < d <= 2^(k+1)
    shift = 32 + k;
    mul = static_cast<uint32_t>(((uint64_t{1} << shift) + d - 1) / d);
  }
  uint8_t operator()(int32_t v) const {
    return static_cast<uint8_t>((uint64_t{static_cast<uint32_t>(v)} * mul) >> shift);
  }
  uint32_t mul;
  int shift;
};

// By one single-precision multiply, which vectorises four to sixteen wide.
// inv is 1/d rounded up, so a multiple of d never falls short of its
// quotient; for d up to kMaxDivisor a sum one below the next multiple stays
// more than an ulp of the quotient short of it. Both products are monotonic
// in v, so being right at every step of the quotient is being right.
struct FloatDivider {
  static constexpr uint32_t kMaxDivisor = 1u << 14;
  explicit FloatDivider(uint32_t d) : inv(static_cast<float>(1.0 / d)) {
    if (static_cast<double>(inv) * d < 1.0) inv = std::nextafter(inv, 2.0f);
  }
  uint8_t operator()(int32_t v) const { return static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(v) * inv)); }
  float inv;
};

}  // namespace brinell
