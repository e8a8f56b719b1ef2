#include "sonaro/core/fixed2_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The C library's "%.2f" is the reference the result texts have always had.
std::string printf_fixed2(float value) {
  char text[128];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

std::string fixed2(float value) {
  std::string out = "x";
  sonaro::append_fixed2(out, value);
  return out.substr(1);  // what was there stays
}

TEST(Fixed2Text, MatchesPrintfOnEdgeCases) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct { float value; const char* text; } cases[] = {
      {0.0f, "0.00"},       {-0.0f, "-0.00"},        {0.125f, "0.12"},  // halves: to even, exactly
      {0.375f, "0.38"},     {2.5f, "2.50"},          {-0.125f, "-0.12"},
      {-0.004f, "-0.00"},   {0.005f, "0.00"},        {0.995f, "1.00"},  // as floats: just below, just above
      {1.005f, "1.00"},     {99.995f, "100.00"},     {-1.0f, "-1.00"},
      {16777216.0f, "16777216.00"}, {1e-30f, "0.00"}, {std::numeric_limits<float>::denorm_min(), "0.00"},
      {inf, "inf"},         {-inf, "-inf"},          {nan, "nan"},
      {-nan, "-nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printf_fixed2(c.value), c.text) << "reference " << c.text;
    EXPECT_EQ(fixed2(c.value), c.text);
  }
  const float huge = std::numeric_limits<float>::max();
  EXPECT_EQ(fixed2(huge), printf_fixed2(huge));
  EXPECT_EQ(fixed2(-huge), printf_fixed2(-huge));
  EXPECT_EQ(fixed2(-huge).size(), 43u);
}

TEST(Fixed2Text, MatchesPrintfOnManyValues) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> score(-2.0f, 2.0f);
  std::uniform_int_distribution<uint32_t> bits;
  for (int i = 0; i < 200000; ++i) {
    const float v = score(generator);
    ASSERT_EQ(fixed2(v), printf_fixed2(v)) << v;
    // Every float pattern: all exponents, NaN payloads, infinities.
    const uint32_t b = bits(generator);
    float any;
    std::memcpy(&any, &b, sizeof any);
    ASSERT_EQ(fixed2(any), printf_fixed2(any)) << std::hex << b;
  }
  // Every value n / 1000 and n / 1000 + 1/2000 near the two-decimal rounding points.
  for (int n = -100000; n <= 100000; ++n) {
    for (const float v : {n / 1000.0f, n / 1000.0f + 0.0005f, std::nextafter(n / 200.0f, 1e9f)}) {
      ASSERT_EQ(fixed2(v), printf_fixed2(v)) << v;
    }
  }
}

}  // namespace
