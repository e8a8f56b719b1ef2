// Pushed samples outside what the front ends take, mended one by one
// (the streams: sorvik1/tests/bad_samples_test.cc).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sonaro/engine/pushed_samples.h"

namespace sonaro_sdk {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PushedSamples, NonNumbersBecomeSilenceAndFiniteOnesAreClippedToTheSixteenBitRange) {
  // Each case gives the input, the expected value after mending and which of the two counters
  // rises. Infinities count as non-numbers, so they become 0 and not the nearest limit, while a
  // finite 1e30 is clipped to 32767.
  const struct {
    float in;
    float out;
    std::size_t not_numbers, clipped;
  } cases[] = {
      {0.0f, 0.0f, 0, 0},           {-32768.0f, -32768.0f, 0, 0}, {32767.0f, 32767.0f, 0, 0},
      {-0.5f, -0.5f, 0, 0},         {32767.5f, 32767.0f, 0, 1},   {-32768.5f, -32768.0f, 0, 1},
      {1e30f, 32767.0f, 0, 1},      {-1e30f, -32768.0f, 0, 1},    {kNan, 0.0f, 1, 0},
      {-kNan, 0.0f, 1, 0},          {kInf, 0.0f, 1, 0},           {-kInf, 0.0f, 1, 0},
  };
  for (const auto& c : cases) {
    // The valid neighbours 1 and -2 must come through unchanged.
    std::vector<float> samples{1.0f, c.in, -2.0f};
    // Asked before the repair, which changes the vector in place: the check must hold exactly when
    // nothing would be mended.
    EXPECT_EQ(samples_in_range(samples), c.not_numbers + c.clipped == 0) << c.in;
    const sample_repairs_t repairs = bring_into_range(samples);
    EXPECT_EQ(samples, (std::vector<float>{1.0f, c.out, -2.0f})) << c.in;
    EXPECT_EQ(repairs.not_numbers, c.not_numbers) << c.in;
    EXPECT_EQ(repairs.clipped, c.clipped) << c.in;
  }
}

}  // namespace
}  // namespace sonaro_sdk
