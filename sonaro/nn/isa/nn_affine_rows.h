#pragma once
// into = in * weight + bias, one output row per input row, written into a
// buffer the caller keeps between calls.

#include "sonaro/nn/isa/nn_isa.h"

namespace SONARO_NN_ISA {

// Up to this many rows are multiplied one row at a time: the blocked product
// repacks the whole weight on every call, which costs more than a few
// matrix-vector products that read it where it lies.
constexpr long kAffineVectorRows = 4;

// Sizes `into` to in.rows() x weight.cols() (no new storage when the size is
// unchanged); `in` must have weight.rows() columns.
void affine_rows(const dense_matrix_t& in, const dense_matrix_t& weight, const dense_vector_t& bias,
                 dense_matrix_t& into);

}  // namespace SONARO_NN_ISA
