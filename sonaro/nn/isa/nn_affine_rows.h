#pragma once
// into = in * weight + bias, one output row per input row, written into a
// buffer the caller keeps between calls.

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/nn/isa/nn_packed_weight.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// A weight in both forms: plain for the matrix-vector product of one row,
// packed for every longer block (a general product would repack the whole
// weight on every call).
struct affine_weight_t {
  dense_matrix_t plain;  // K x N
  packed_weight_t packed;

  // Takes `weight` (K x N) and packs it.
  void set(dense_matrix_t weight);
  long rows() const { return plain.rows(); }
  long cols() const { return plain.cols(); }
};

using const_rows_ref_t = Eigen::Ref<const dense_matrix_t>;
using rows_ref_t = Eigen::Ref<dense_matrix_t>;

// `into` is in.rows() x weight.cols(); `in` has weight.rows() columns. An
// empty bias adds nothing.
void affine_rows(const_rows_ref_t in, const affine_weight_t& weight, const dense_vector_t& bias, rows_ref_t into);

// Grows m to at least `rows` rows of `cols` and never shrinks it, so that a
// stream whose blocks vary in size stops allocating once it has seen its largest.
void ensure_rows(dense_matrix_t& m, long rows, long cols);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
