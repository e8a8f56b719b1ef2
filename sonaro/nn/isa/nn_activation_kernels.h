#pragma once
// Element-wise and row-wise activations on the build's dense matrices.

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Per row: q = x - max; the row becomes exp(q) / sum exp(q).
void softmax_rows(dense_matrix_t& m);
// Per row: q = x - max; the row becomes q - ln(sum exp(q)).
void log_softmax_rows(dense_matrix_t& m);

// Applies an id that keeps the width (0..6) in place and answers true; any
// other id leaves m unchanged and answers false.
bool apply_activation_in_place(dense_matrix_t& m, int id);

// out(r, i) = in(r, i) / (1 + exp(-in(r, h + i))) for i < h = cols / 2.
void glu_rows(const dense_matrix_t& in, dense_matrix_t& out);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
