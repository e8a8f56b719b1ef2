// The row posterior kernel of every instruction-set level against the
// posteriors taken in double precision, and the rows it leaves to its caller.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

std::vector<double> double_posteriors(const std::vector<float>& row) {
  double sum = 0.0;
  for (float v : row) sum += std::exp(static_cast<double>(v));
  std::vector<double> p;
  for (float v : row) p.push_back(std::exp(static_cast<double>(v)) / sum);
  return p;
}

TEST(RowPosteriors, MatchDoublePrecisionAtEveryLevel) {
  std::mt19937 gen(7);
  // Widths around the vector lengths, and rows from near-flat to peaked;
  // the last ones have their maximum near either bound.
  struct row_case_t {
    long width;
    float spread, shift;
  };
  const row_case_t cases[] = {{1, 1, 0},   {3, 2, 0},  {7, 5, -3}, {8, 0.1f, 0}, {9, 10, 0},
                              {16, 3, -60}, {17, 20, 0}, {33, 8, 75}, {68, 6, -78}, {255, 4, 0}};
  for (int level : nn_test::runnable_levels()) {
    const row_posteriors_fn kernel = posterior_kernel_for_level(level);
    ASSERT_NE(kernel, nullptr);
    for (const row_case_t& c : cases) {
      std::normal_distribution<float> value(c.shift, c.spread);
      std::vector<float> row(static_cast<size_t>(c.width));
      for (float& v : row) v = value(gen);
      // Stay inside the kernel's range: the shifted cases sit at its edge.
      const float top = *std::max_element(row.begin(), row.end());
      if (top > 80.0f || top < -80.0f) {
        for (float& v : row) v -= top - std::copysign(79.0f, top);
      }
      std::vector<float> out(row.size(), -1.0f);
      ASSERT_TRUE(kernel(row.data(), c.width, out.data())) << "level " << level << " width " << c.width;
      const std::vector<double> want = double_posteriors(row);
      for (size_t j = 0; j < row.size(); ++j) {
        // Rounding x - max costs a relative error growing with |ln p|.
        const double tolerance = 3e-7 * want[j] * (1.0 - std::log(want[j])) + 1e-38;
        EXPECT_NEAR(out[j], want[j], tolerance) << "level " << level << " width " << c.width << " at " << j;
      }
    }
  }
}

// A row's posteriors must not depend on where the caller keeps them: the
// confidence processor's results would otherwise change from run to run
// with the heap's addresses.
TEST(RowPosteriors, SameAnswerWhereverTheRowsLie) {
  std::mt19937 gen(11);
  std::normal_distribution<float> value(0.0f, 6.0f);
  for (int level : nn_test::runnable_levels()) {
    const row_posteriors_fn kernel = posterior_kernel_for_level(level);
    ASSERT_NE(kernel, nullptr);
    for (long width : {5L, 17L, 68L, 255L}) {
      std::vector<float> row(static_cast<size_t>(width));
      for (float& v : row) v = value(gen);
      std::vector<float> first(row.size());
      ASSERT_TRUE(kernel(row.data(), width, first.data()));
      // Every offset of input and output within a 64-byte line.
      std::vector<float> in_buf(row.size() + 16), out_buf(row.size() + 16);
      for (size_t a = 0; a < 16; ++a) {
        for (size_t b = 0; b < 16; b += 3) {
          std::copy(row.begin(), row.end(), in_buf.begin() + static_cast<long>(a));
          ASSERT_TRUE(kernel(in_buf.data() + a, width, out_buf.data() + b));
          for (size_t j = 0; j < row.size(); ++j) {
            ASSERT_EQ(out_buf[b + j], first[j]) << "level " << level << " width " << width << " offsets " << a
                                                << ", " << b << " at " << j;
          }
        }
      }
    }
  }
}

TEST(RowPosteriors, LeavesRowsOutsideItsRangeToTheCaller) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> refused = {
      {0.0f, nan, -1.0f}, {nan, nan}, {80.5f, 0.0f}, {-81.0f, -90.0f}, {inf, 0.0f}, {-inf, -inf}};
  for (int level : nn_test::runnable_levels()) {
    const row_posteriors_fn kernel = posterior_kernel_for_level(level);
    for (const auto& row : refused) {
      std::vector<float> out(row.size());
      EXPECT_FALSE(kernel(row.data(), static_cast<long>(row.size()), out.data())) << "level " << level << " " << row[0];
    }
    // A minus-infinite score is a symbol the row rules out: posterior 0.
    const std::vector<float> ruled_out = {std::log(0.25f), -inf, std::log(0.75f)};
    std::vector<float> out(3);
    ASSERT_TRUE(kernel(ruled_out.data(), 3, out.data()));
    EXPECT_NEAR(out[0], 0.25f, 1e-7f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], 0.75f, 1e-7f);
    EXPECT_TRUE(kernel(nullptr, 0, nullptr));
  }
}

TEST(RowPosteriors, CurrentLevelIsOneOfTheBuilds) {
  const row_posteriors_fn current = posterior_kernel();
  bool found = false;
  for (int level : nn_test::runnable_levels()) found = found || posterior_kernel_for_level(level) == current;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace sonaro
