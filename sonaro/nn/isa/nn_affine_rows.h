#pragma once
// into = in * weight + bias, one output row per input row, written into a
// buffer the caller keeps between calls.

#include "sonaro/nn/isa/nn_isa.h"

namespace SONARO_NN_ISA {

// Up to this many rows are multiplied one row at a time: the blocked product
// repacks the whole weight on every call, which costs more than a few
// matrix-vector products that read it where it lies.
constexpr long kAffineVectorRows = 4;

// `into` is in.rows() x weight.cols(); `in` has weight.rows() columns.
void affine_rows(const dense_matrix_t& in, const dense_matrix_t& weight, const dense_vector_t& bias,
                 Eigen::Ref<dense_matrix_t> into);

// Grows m to at least `rows` rows of `cols` and never shrinks it, so that a
// stream whose blocks vary in size stops allocating once it has seen its largest.
void ensure_rows(dense_matrix_t& m, long rows, long cols);

}  // namespace SONARO_NN_ISA
