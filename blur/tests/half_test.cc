// Float16 weights widen exactly: the table's values follow from the binary16
// layout (1 sign, 5 exponent bits biased by 15, 10 fraction bits).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "blur/tflite/kernels/half.h"

namespace {

TEST(HalfToFloat, ExactForEveryClass) {
  using tflite::ops::builtin::HalfToFloat;
  const struct {
    uint16_t bits;
    float value;
  } cases[] = {
      {0x0000, 0.0f},
      {0x3c00, 1.0f},
      {0xc000, -2.0f},
      {0x3555, 0x1.554p-2f},            // 1/3 rounded to 10 fraction bits
      {0x7bff, 65504.0f},               // largest finite
      {0x0400, 0x1p-14f},               // smallest normal
      {0x03ff, 1023 * 0x1p-24f},        // largest subnormal
      {0x0001, 0x1p-24f},               // smallest subnormal
      {0x8001, -0x1p-24f},
      {0x7c00, std::numeric_limits<float>::infinity()},
      {0xfc00, -std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) EXPECT_EQ(HalfToFloat(c.bits), c.value) << std::hex << c.bits;
  EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)));
  EXPECT_EQ(HalfToFloat(0x8000), 0.0f);
  EXPECT_TRUE(std::isnan(HalfToFloat(0x7e00)));
  EXPECT_TRUE(std::isnan(HalfToFloat(0xfc01)));
}

}  // namespace
