#include "sonaro/nn/isa/nn_affine_rows.h"

#include <utility>
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

void affine_weight_t::set(dense_matrix_t weight) {
  plain = std::move(weight);
  packed.pack(plain);
}

void affine_rows(const_rows_ref_t in, const affine_weight_t& weight, const dense_vector_t& bias, rows_ref_t into) {
  const long rows = in.rows();
  if (rows == 0) return;
  // Starting from the bias and accumulating spares the pass that adds the
  // bias after the product.
  if (rows > 1 && bias.size() != 0) {
    weight.packed.multiply_from(in.data(), in.outerStride(), rows, bias.data(), into.data(), into.outerStride());
    return;
  }
  if (bias.size() != 0) into.rowwise() = bias;
  else into.setZero();
  // One row: the matrix-vector product keeps more sums in flight than one
  // row of the panel kernel.
  if (rows == 1) {
    into.row(0).noalias() += in.row(0) * weight.plain;
    return;
  }
  weight.packed.multiply_add(in.data(), in.outerStride(), rows, into.data(), into.outerStride());
}

void ensure_rows(dense_matrix_t& m, long rows, long cols) {
  if (m.cols() != cols) m.resize(rows, cols);
  else if (m.rows() < rows) m.resize(rows, cols);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
