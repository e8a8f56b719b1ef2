#pragma once
// Tensor records into the build's dense matrices and vectors. Values below
// 1e-20 in magnitude are stored as +0.0; everything else (NaN too) as read.
// The legacy generation keeps every value exactly as read.

#include "sonaro/core/input_file.h"
#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Reads one record; with exactly two shape entries m becomes rows x cols.
// Any other result leaves m untouched. Answers the reader's result.
int load_numpy_matrix(sonaro::iof_t in, dense_matrix_t& m);
// Reads one record; one shape entry, or two with exactly one row, fill v and
// answer 1. Otherwise v is untouched and the reader's result is answered.
int load_numpy_vector(sonaro::iof_t in, dense_vector_t& v);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
