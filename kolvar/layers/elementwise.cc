/*
 * Routes element-wise steps to the kernel namespace that product_build() selects. Shapes are
 * settled here, because the kernels receive bare pointers and counts and cannot check them. The
 * baseline case leaves the switch and reaches the sse2 call below it.
 */
#include "kolvar/layers/elementwise.h"

#include "kolvar/layers/elementwise_kernels.h"
#include "kolvar/layers/product.h"

namespace tts::layers {

void leaky_relu(const Matrix& x, float slope, Matrix& y) {
  // When y is x this resize changes nothing, so the input values survive for the in-place call.
  y.resize(x.rows(), x.cols());
  switch (product_build()) {
    case ProductBuild::kAvx512: return avx512::leaky_relu(y.data(), x.data(), x.size(), slope);
    case ProductBuild::kAvx2: return avx2::leaky_relu(y.data(), x.data(), x.size(), slope);
    case ProductBuild::kBaseline: break;
  }
  sse2::leaky_relu(y.data(), x.data(), x.size(), slope);
}

void add_to(Matrix& y, const Matrix& x) {
  if (y.rows() != x.rows() || y.cols() != x.cols()) throw std::invalid_argument("Added matrices differ in shape");
  switch (product_build()) {
    case ProductBuild::kAvx512: return avx512::add(y.data(), x.data(), x.size());
    case ProductBuild::kAvx2: return avx2::add(y.data(), x.data(), x.size());
    case ProductBuild::kBaseline: break;
  }
  sse2::add(y.data(), x.data(), x.size());
}

void add_to_rows(Eigen::Ref<Matrix> y, const Vector& row) {
  if (row.size() != y.cols()) throw std::invalid_argument("Row length differs from the matrix width");
  switch (product_build()) {
    // The outer stride is passed separately because y may be a block of a taller matrix, whose
    // columns lie further apart than y.rows().
    case ProductBuild::kAvx512: return avx512::add_row(y.data(), y.rows(), y.cols(), y.outerStride(), row.data());
    case ProductBuild::kAvx2: return avx2::add_row(y.data(), y.rows(), y.cols(), y.outerStride(), row.data());
    case ProductBuild::kBaseline: break;
  }
  sse2::add_row(y.data(), y.rows(), y.cols(), y.outerStride(), row.data());
}

}  // namespace tts::layers
