#pragma once

#include <cstdint>
#include <optional>

#include "sonaro/core/eigen_checked_resize.h"

namespace tts::layers {

// A column-major float matrix in memory the caller owns: element (r, c) at
// data[r + c * stride]. `transposed` reads it as its transpose.
struct ConstMatrixView {
  const float* data;
  int64_t rows, cols, stride;
  bool transposed = false;

  ConstMatrixView t() const { return {data, rows, cols, stride, !transposed}; }
  int64_t op_rows() const { return transposed ? cols : rows; }
  int64_t op_cols() const { return transposed ? rows : cols; }
};

struct MatrixView {
  float* data;
  int64_t rows, cols, stride;
};

template <typename Derived>
ConstMatrixView view(const Eigen::DenseBase<Derived>& m) {
  static_assert(!Derived::IsRowMajor || Derived::ColsAtCompileTime == 1, "column-major storage only");
  return {m.derived().data(), m.rows(), m.cols(), m.derived().outerStride()};
}

template <typename Derived>
MatrixView view_mut(Eigen::DenseBase<Derived>& m) {
  static_assert(!Derived::IsRowMajor || Derived::ColsAtCompileTime == 1, "column-major storage only");
  return {m.derived().data(), m.rows(), m.cols(), m.derived().outerStride()};
}

// The builds of the product (and of the element-wise steps between the
// products), each for an instruction set and those below it.
enum class ProductBuild { kBaseline, kAvx2, kAvx512 };

// The best build this processor and operating system run (probed once).
ProductBuild best_product_build();
// The build multiply and the element-wise steps use: the best one unless a
// test forced another.
ProductBuild product_build();
// Test support: make multiply use `build` (one this machine runs, else
// std::invalid_argument), or the best one again with std::nullopt.
void force_product_build_for_tests(std::optional<ProductBuild> build);

// c = a b, or c += a b when accumulate, with a and b both read as stored or
// both transposed (each mix of orientations is a build of its own, and the
// layers need only these two). Shapes must agree, orientations too (checked;
// std::invalid_argument), and c must not overlap a or b. Allocates only the
// product's packing buffers. Thread-safe.
void multiply(MatrixView c, ConstMatrixView a, ConstMatrixView b, bool accumulate);

}  // namespace tts::layers
