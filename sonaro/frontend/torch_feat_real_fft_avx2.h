#pragma once
// The AVX2 + FMA build of torch_feat_real_fft_t::power. Call it only where
// torch_feat_isa_runs(torch_feat_isa_t::avx2).

#include <cstddef>

#include "sonaro/frontend/torch_feat_real_fft.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Smallest half size it takes: its first pass works on eight blocks of eight points.
inline constexpr std::size_t kTorchFeatAvx2MinPoints = 64;

// Same contract as torch_feat_real_fft_t::power, for tables.points >= kTorchFeatAvx2MinPoints.
void torch_feat_real_fft_avx2_power(const torch_feat_fft_tables_t& tables, const float* frame, float* power,
                                    float* work);

SONARO_PROFILE_END
}  // namespace sonaro
