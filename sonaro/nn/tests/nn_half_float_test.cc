/*
 * Checks conversion between 16-bit half and 32-bit float in both directions. Half to float is
 * walked over all 65536 bit patterns; float to half is checked over the same table in reverse and
 * around the midpoints of neighbouring halves. These walks share one set of reference tables,
 * loaded on first use and kept for the whole run. The edge values carry their expected patterns as
 * literals and need no table.
 */
#include "sonaro/nn/nn_half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

// float16_reference.bin is written by tools/nn/make_half_fixture.py from
// numpy's float16 (layout in the script).
struct half_reference_t {
  std::vector<float> values = std::vector<float>(65536);
  // Three entries for each h from 0 to 0x7BFE: the half expected just below, at and just above the
  // midpoint of h and h + 1.
  std::vector<uint16_t> midpoints = std::vector<uint16_t>(0x7BFF * 3);

  half_reference_t() {
    std::ifstream f(nn_test::data_path("float16_reference.bin"), std::ios::binary);
    f.read(reinterpret_cast<char*>(values.data()), values.size() * sizeof(float));
    f.read(reinterpret_cast<char*>(midpoints.data()), midpoints.size() * sizeof(uint16_t));
    EXPECT_TRUE(f.good());
  }
};

const half_reference_t& reference() {
  static const half_reference_t r;
  return r;
}

bool is_nan_pattern(uint32_t h) { return (h & 0x7C00u) == 0x7C00u && (h & 0x03FFu) != 0; }

TEST(HalfFloat, EveryHalfPatternConvertsToNumpysFloat) {
  for (uint32_t h = 0; h < 65536; ++h) {
    const uint16_t half = static_cast<uint16_t>(h);
    const float expected = reference().values[h];
    const float got = half_to_float(&half);
    if (is_nan_pattern(h)) {
      EXPECT_TRUE(std::isnan(got)) << std::hex << h;
      // The payload is kept, shifted into the float's mantissa.
      EXPECT_EQ(std::bit_cast<uint32_t>(got), ((h & 0x8000u) << 16) | 0x7F800000u | ((h & 0x3FFu) << 13)) << h;
    } else {
      // Bits are compared because -0.0f == 0.0f: pattern 0x8000 has to give 0x80000000, not plain
      // zero.
      ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << std::hex << h;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(half_to_float_value(half)), std::bit_cast<uint32_t>(got));
  }
}

TEST(HalfFloat, EveryNonNanHalfValueRoundTrips) {
  for (uint32_t h = 0; h < 65536; ++h) {
    if (is_nan_pattern(h)) continue;
    const float value = reference().values[h];
    ASSERT_EQ(float_to_half(&value), h) << std::hex << h;
  }
}

TEST(HalfFloat, MidpointsRoundLikeNumpyWithTiesToEven) {
  const auto& r = reference();
  for (uint32_t h = 0; h < 0x7BFF; ++h) {
    // The last pair is 65472 and 65504 with midpoint 65488, so overflow to infinity is left to
    // EdgeValues.
    const float mid = static_cast<float>((static_cast<double>(r.values[h]) + r.values[h + 1]) / 2);
    const float inputs[3] = {std::nextafter(mid, 0.0f), mid, std::nextafter(mid, INFINITY)};
    for (int k = 0; k < 3; ++k) {
      const uint32_t expected = r.midpoints[h * 3 + k];
      ASSERT_EQ(float_to_half_value(inputs[k]), expected) << std::hex << h << " case " << k;
      ASSERT_EQ(float_to_half_value(-inputs[k]), expected | 0x8000u) << std::hex << h << " case " << k;
    }
  }
}

TEST(HalfFloat, EdgeValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 65520 lies halfway between 65504 and 65536 and goes to infinity; 65519 does not. 2^-25 ties
  // between 0 and 1 and goes to the even 0; 1.5 * 2^-24 ties between 1 and 2 and goes to 2.
  const struct {
    float value;
    uint32_t half;
  } cases[] = {
      {65504.0f, 0x7BFF}, {65519.0f, 0x7BFF}, {65520.0f, 0x7C00}, {1e6f, 0x7C00}, {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00}, {nan, 0x7E00}, {-nan, 0xFE00}, {-0.0f, 0x8000}, {1.0f, 0x3C00},
      {0.1f, 0x2E66}, {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0000},
      {std::ldexp(1.5f, -24), 0x0002}, {1e-8f, 0x0000},
      {std::bit_cast<float>(0x7F800001u), 0x7E00},  // signalling NaN: payload dropped
  };
  for (const auto& c : cases) EXPECT_EQ(float_to_half_value(c.value), c.half) << c.value;
}

}  // namespace
}  // namespace sonaro
