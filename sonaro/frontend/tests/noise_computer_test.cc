// Reference data: tools/frontend/make_noise_ref.py (numpy's legacy Mersenne
// Twister, the draw and update transcribed from the recipe).
#include "sonaro/frontend/noise_computer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

// The number in each reference file name is the seed: a new computer starts from 5489, and reset()
// moves it to 65537.
TEST(NoiseComputer, MatchesReferenceFromDefaultAndResetSeeds) {
  const test::matrix_t in = test::read_matrix("noise_in.f32m");
  for (const char* range : {"1", "7.5"}) {
    const noise_settings_t s{.range = std::stof(range)};
    noise_computer_t fresh(s);
    // apply() changes the rows in place, so each run starts from a new copy of the input.
    auto rows = in.as_rows();
    fresh.apply(rows);
    EXPECT_EQ(rows, test::read_matrix(std::string("noise_ref_5489_") + range + ".f32m").as_rows()) << range;
    // After a reset every task sees the same sequence, whatever came before.
    for (int task = 0; task < 2; ++task) {
      fresh.reset();
      rows = in.as_rows();
      fresh.apply(rows);
      EXPECT_EQ(rows, test::read_matrix(std::string("noise_ref_65537_") + range + ".f32m").as_rows()) << range;
    }
  }
}

// The generator carries on from one call to the next, so splitting the rows over many calls must
// use the same draws in the same order as one call.
TEST(NoiseComputer, RowByRowEqualsAllAtOnce) {
  const test::matrix_t in = test::read_matrix("noise_in.f32m");
  noise_computer_t a({.range = 3.0f}), b({.range = 3.0f});
  auto all = in.as_rows();
  a.apply(all);
  auto parts = in.as_rows();
  for (auto& row : parts) b.apply(std::span<float>(row));
  EXPECT_EQ(all, parts);
}

TEST(NoiseComputer, AmplitudeBoundsTheChange) {
  std::vector<float> zero(2000, 0.0f);
  noise_computer_t off({.range = 0.0f});
  auto values = zero;
  off.apply(std::span<float>(values));
  // A range of 0 must leave the values exactly as they were.
  EXPECT_EQ(values, zero);
  noise_computer_t unit({.range = 1.0f});
  values = zero;
  unit.apply(std::span<float>(values));
  bool moved = false;
  for (float v : values) {
    EXPECT_LE(std::fabs(v), 1.0f);
    // Scaling by a power of two is exact in float, so this comparison needs no tolerance.
    EXPECT_EQ(v * 32768.0f, std::round(v * 32768.0f));  // steps of 1/32768
    moved |= v != 0.0f;
  }
  // Without this check, an apply() that did nothing would pass both tests in the loop.
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace sonaro
