#pragma once
// The comparison of network answers with reference rows, for the network
// runtime's tests of both generations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sonaro/nn/nn_float_matrix.h"

namespace sonaro::nn_test {

// Element-wise |a - b| <= tolerance * max(1, |b|).
inline void expect_rows_near(const float_matrix_t& actual, const float_matrix_t& expected, float tolerance,
                             const std::string& what) {
  ASSERT_EQ(actual.rows(), expected.rows()) << what;
  for (int r = 0; r < expected.rows(); ++r) {
    ASSERT_EQ(actual.data[r].size(), expected.data[r].size()) << what << " row " << r;
    for (size_t c = 0; c < expected.data[r].size(); ++c) {
      const float e = expected.data[r][c];
      EXPECT_NEAR(actual.data[r][c], e, tolerance * std::max(1.0f, std::fabs(e))) << what << " at " << r << "," << c;
    }
  }
}

}  // namespace sonaro::nn_test
