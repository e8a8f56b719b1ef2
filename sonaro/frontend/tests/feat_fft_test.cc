// Reference data: tools/frontend/make_feat_ref.py (numpy: n * ifft, i.e. the
// positive-exponent transform without scaling).
#include "sonaro/frontend/feat_fft.h"
#include "sonaro/frontend/feat_fft_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sonaro/core/exceptions.h"
#include "sonaro/frontend/tests/frontend_test_data.h"

namespace sonaro {
namespace {

TEST(FeatFft, MatchesNumpyPositiveExponent) {
  for (int n : {1, 2, 8, 512}) {
    SCOPED_TRACE(n);
    const test::matrix_t in = test::read_matrix("feat_fft_in_" + std::to_string(n) + ".f32m");
    const test::matrix_t out = test::read_matrix("feat_fft_out_" + std::to_string(n) + ".f32m");
    // n complex points take 2 * n floats, and the call below also answers the number of floats,
    // not of points.
    ASSERT_EQ(in.cols, 2 * n);
    for (int r = 0; r < in.rows; ++r) {
      std::vector<float> data(in.row(r), in.row(r) + in.cols);
      EXPECT_EQ(fft_in_place(data), 2 * n);
      // The error allowed is relative to the largest output value of the row: rounding from strong
      // bins spreads into weak ones, where a relative check for each value would fail.
      double scale = 0.0;
      for (int i = 0; i < in.cols; ++i) scale = std::max(scale, std::fabs(double(out.row(r)[i])));
      for (int i = 0; i < in.cols; ++i) EXPECT_NEAR(data[i], out.row(r)[i], 2e-6 * scale) << "value " << i;
    }
  }
}

TEST(FeatFft, RefusesSizesThatAreNotTwiceAPowerOfTwo) {
  // Counts floats: 6, 12 and 1000 are even but give 3, 6 and 500 points, none of them a power of
  // two.
  for (std::size_t values : {0, 3, 6, 12, 1000}) {
    std::vector<float> data(values, 1.0f);
    EXPECT_THROW(fft_in_place(data), incorrect_use_exception) << values;
  }
}

// The plan only reorders disjoint butterflies, so it must agree bit for bit.
TEST(FeatFftPlan, BitIdenticalToFftInPlace) {
  std::mt19937 gen(11);
  std::normal_distribution<float> value(0.0f, 1000.0f);
  for (std::size_t points = 1; points <= 1024; points *= 2) {
    const feat_fft_plan_t plan(points);
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<float> a(2 * points);
      for (float& v : a) v = value(gen);
      std::vector<float> b = a;
      fft_in_place(a);
      // Only a pointer is passed, so the buffer must hold the 2 * points floats that the plan was
      // built for.
      plan.run(b.data());
      ASSERT_EQ(a, b) << points << " points";
    }
  }
  EXPECT_THROW(feat_fft_plan_t(0), incorrect_use_exception);
  // The plan takes points where fft_in_place takes floats, and refuses a bad size when it is
  // built, before any run.
  EXPECT_THROW(feat_fft_plan_t(12), incorrect_use_exception);
}

}  // namespace
}  // namespace sonaro
