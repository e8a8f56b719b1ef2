#pragma once
// The AVX2 + FMA build of torch_feat_mel_log_t::apply. Call it only where
// torch_feat_isa_runs(torch_feat_isa_t::avx2).

#include "sonaro/frontend/torch_feat_mel_log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// row[k] = log(energy of band k + bank.guard) for every band; power holds the
// bins of the bands.
void torch_feat_mel_log_avx2(const torch_feat_packed_bank_t& bank, const float* power, float* row);

SONARO_PROFILE_END
}  // namespace sonaro
