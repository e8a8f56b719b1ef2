/*
 * Computes the activations directly on dense matrices. apply_activation_in_place dispatches by id
 * and sends the two softmax forms to their row loops, while glu_rows stands apart because it
 * changes the width.
 */
#include "sonaro/nn/isa/nn_activation_kernels.h"

#include <cmath>

#include "sonaro/nn/nn_activation.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

void softmax_rows(dense_matrix_t& m) {
  // A row without columns has no maximum to take.
  if (m.cols() == 0) return;
  for (long r = 0; r < m.rows(); ++r) {
    auto row = m.row(r).array();
    // With the largest value at 0, exp cannot overflow and the sum is at least 1: a row of 100,
    // 100 becomes 0, 0 and then 0.5, 0.5.
    row -= row.maxCoeff();
    row = row.exp();
    row /= row.sum();
  }
}

void log_softmax_rows(dense_matrix_t& m) {
  if (m.cols() == 0) return;
  for (long r = 0; r < m.rows(); ++r) {
    auto row = m.row(r).array();
    row -= row.maxCoeff();
    row -= std::log(row.exp().sum());
  }
}

bool apply_activation_in_place(dense_matrix_t& m, int id) {
  auto a = m.array();
  switch (id) {
    case sonaro::ACT_NONE: return true;
    case sonaro::ACT_SIGMOID: a = (1.0f + (-a).exp()).inverse(); return true;
    case sonaro::ACT_LOG_SOFTMAX: log_softmax_rows(m); return true;
    case sonaro::ACT_SOFTMAX: softmax_rows(m); return true;
    case sonaro::ACT_TANH: a = a.tanh(); return true;
    case sonaro::ACT_RELU: a = a.max(0.0f); return true;
    case sonaro::ACT_SILU: a = a / (1.0f + (-a).exp()); return true;
    default: return false;
  }
}

// out must not be in, as it is resized before in is read.
void glu_rows(const dense_matrix_t& in, dense_matrix_t& out) {
  const long h = in.cols() / 2;
  out.resize(in.rows(), h);
  out.array() = in.leftCols(h).array() / (1.0f + (-in.middleCols(h, h).array()).exp());
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
