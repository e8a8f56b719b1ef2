#pragma once
// Posteriors of one row of log scores, exp(x - ln sum exp x), in this
// build's vector instructions: the row kernel the ISA libraries lend to
// code outside the network runtime (make_posterior_kernel).

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Writes n posteriors of `in` to `out` (the two may not overlap). Answers
// false, `out` then undefined, for a row whose plain exponentials a caller
// summing them could see overflow or vanish, so that it handles the row
// its own way: a value that is not a number or a maximum outside [-80, 80].
bool row_posteriors(const float* in, long n, float* out);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
