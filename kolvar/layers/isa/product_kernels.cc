// Compiled once per instruction-set level into a library of its own, so the
// Eigen code built for AVX2 never stands in for the baseline build.

#include "kolvar/layers/product_kernels.h"

#ifndef KOLVAR_LAYERS_ISA
#error "KOLVAR_LAYERS_ISA must name the instruction-set namespace (sse2, avx2 or avx512)"
#endif

namespace tts::layers::KOLVAR_LAYERS_ISA {
namespace {

using ColMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>;
using ConstMap = Eigen::Map<const ColMatrix, Eigen::Unaligned, Eigen::OuterStride<>>;
using Map = Eigen::Map<ColMatrix, Eigen::Unaligned, Eigen::OuterStride<>>;

ConstMap map(const ConstMatrixView& m) { return ConstMap(m.data, m.rows, m.cols, Eigen::OuterStride<>(m.stride)); }

}  // namespace

void multiply(MatrixView c, ConstMatrixView a, ConstMatrixView b, bool accumulate) {
  Map out(c.data, c.rows, c.cols, Eigen::OuterStride<>(c.stride));
  if (!accumulate) out.setZero();
  if (a.op_cols() == 0) return;
  const ConstMap lhs = map(a), rhs = map(b);
  // The transposes are folded into the packing, never copied.
  if (a.transposed) {
    out.noalias() += lhs.transpose() * rhs.transpose();
  } else {
    out.noalias() += lhs * rhs;
  }
}

}  // namespace tts::layers::KOLVAR_LAYERS_ISA
