// The element-wise steps between the products in every instruction-set build
// this machine can run, against their plain definitions: lengths that leave
// a tail after every vector width, and strided blocks.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/layers/elementwise.h"
#include "forced_build.h"

namespace tts::layers {
namespace {

using testing::build_name;
using testing::ForcedBuild;
using testing::runnable_builds;

// Negative, zero and positive values of assorted sizes, the same for a seed.
Matrix mixed_matrix(Eigen::Index rows, Eigen::Index cols, int seed) {
  Matrix m(rows, cols);
  for (Eigen::Index i = 0; i < m.size(); ++i) {
    const int k = static_cast<int>((i * 37 + seed * 11) % 23) - 11;
    m.data()[i] = k == 0 ? 0.0f : static_cast<float>(k) * std::pow(1.7f, static_cast<float>(k % 5));
  }
  return m;
}

TEST(ElementwiseTest, LeakyReluIsItsDefinitionInEveryBuild) {
  const Eigen::Index shapes[][2] = {{1, 1}, {3, 1}, {16, 1}, {37, 3}, {129, 5}};
  // Slopes below one, none, and above one: the two halves, not a maximum.
  const float slopes[] = {0.1f, 0.01f, 0.0f, 1.5f};
  for (ProductBuild build : runnable_builds()) {
    ForcedBuild forced(build);
    for (const auto& shape : shapes) {
      for (float slope : slopes) {
        SCOPED_TRACE(build_name(build) + " " + std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                     " slope " + std::to_string(slope));
        const Matrix x = mixed_matrix(shape[0], shape[1], 1);
        Matrix y(2, 2);  // another shape: resized
        leaky_relu(x, slope, y);
        ASSERT_EQ(y.rows(), x.rows());
        ASSERT_EQ(y.cols(), x.cols());
        Matrix in_place = x;
        leaky_relu(in_place, slope, in_place);
        for (Eigen::Index i = 0; i < x.size(); ++i) {
          const float v = x.data()[i], want = v >= 0.0f ? v : slope * v;
          ASSERT_EQ(y.data()[i], want) << "at " << i << " of " << v;
          ASSERT_EQ(in_place.data()[i], want) << "in place, at " << i;
        }
      }
    }
  }
}

TEST(ElementwiseTest, AddToAddsEveryElementInEveryBuild) {
  for (ProductBuild build : runnable_builds()) {
    ForcedBuild forced(build);
    for (Eigen::Index rows : {1, 7, 33, 100}) {
      SCOPED_TRACE(build_name(build) + " rows " + std::to_string(rows));
      const Matrix x = mixed_matrix(rows, 3, 2), base = mixed_matrix(rows, 3, 3);
      Matrix y = base;
      add_to(y, x);
      for (Eigen::Index i = 0; i < y.size(); ++i) ASSERT_EQ(y.data()[i], base.data()[i] + x.data()[i]) << "at " << i;
    }
  }
  Matrix y(3, 2);
  EXPECT_THROW(add_to(y, Matrix(2, 3)), std::invalid_argument);
  EXPECT_THROW(add_to(y, Matrix(3, 1)), std::invalid_argument);
}

TEST(ElementwiseTest, AddToRowsAddsOneValuePerColumnOfABlock) {
  for (ProductBuild build : runnable_builds()) {
    ForcedBuild forced(build);
    SCOPED_TRACE(build_name(build));
    // A block inside a larger matrix: columns lie 40 apart, not 37.
    const Matrix before = mixed_matrix(40, 6, 4);
    Matrix m = before;
    Vector row(4);
    row << 1.5f, -2.0f, 0.25f, 8.0f;
    add_to_rows(m.block(2, 1, 37, 4), row);
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
      for (Eigen::Index j = 0; j < m.cols(); ++j) {
        const bool inside = i >= 2 && i < 39 && j >= 1 && j < 5;
        ASSERT_EQ(m(i, j), before(i, j) + (inside ? row(j - 1) : 0.0f)) << "at (" << i << ", " << j << ")";
      }
    }
  }
  Matrix m(3, 2);
  EXPECT_THROW(add_to_rows(m, Vector(3)), std::invalid_argument);
}

}  // namespace
}  // namespace tts::layers
