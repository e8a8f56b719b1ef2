#include "sonaro/nn/isa/nn_affine_rows.h"

namespace SONARO_NN_ISA {

void affine_rows(const dense_matrix_t& in, const dense_matrix_t& weight, const dense_vector_t& bias,
                 Eigen::Ref<dense_matrix_t> into) {
  const long rows = in.rows();
  if (rows == 0) return;
  // Starting from the bias and accumulating spares the pass that zeroes the
  // result before the product and the one that adds the bias after it.
  into.rowwise() = bias;
  if (rows <= kAffineVectorRows) {
    for (long r = 0; r < rows; ++r) into.row(r).noalias() += in.row(r) * weight;
    return;
  }
  into.noalias() += in * weight;
}

void ensure_rows(dense_matrix_t& m, long rows, long cols) {
  if (m.cols() != cols) m.resize(rows, cols);
  else if (m.rows() < rows) m.resize(rows, cols);
}

}  // namespace SONARO_NN_ISA
