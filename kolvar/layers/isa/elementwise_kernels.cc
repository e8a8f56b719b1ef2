// Compiled once per instruction-set level beside the product, so the
// activations and additions between the products run as wide as they do.

#include "kolvar/layers/elementwise_kernels.h"

#include "sonaro/core/eigen_checked_resize.h"

#ifndef KOLVAR_LAYERS_ISA
#error "KOLVAR_LAYERS_ISA must name the instruction-set namespace (sse2, avx2 or avx512)"
#endif

namespace tts::layers::KOLVAR_LAYERS_ISA {
namespace {

using ConstArray = Eigen::Map<const Eigen::ArrayXf>;
using Array = Eigen::Map<Eigen::ArrayXf>;

}  // namespace

void leaky_relu(float* y, const float* x, int64_t n, float slope) {
  const ConstArray in(x, n);
  // Eigen's select is scalar; the two halves are exact: one of them is 0.
  Array(y, n) = in.max(0.0f) + slope * in.min(0.0f);
}

void add(float* y, const float* x, int64_t n) { Array(y, n) += ConstArray(x, n); }

void add_row(float* y, int64_t rows, int64_t cols, int64_t stride, const float* row) {
  for (int64_t c = 0; c < cols; ++c) Array(y + c * stride, rows) += row[c];
}

}  // namespace tts::layers::KOLVAR_LAYERS_ISA
