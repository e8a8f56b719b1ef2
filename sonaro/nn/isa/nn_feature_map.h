#pragma once
// Shared steps of the feature-map layers (convolution and pooling).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// The width W of a row of `channels` channel blocks; throws
// sonaro::runtime_exception when the row is not a whole number of blocks.
long feature_map_width(const char* layer, const dense_matrix_t& in, long channels);

// Logs at ERROR level and answers false unless both strides are at least 1.
bool check_strides(const char* layer, int32_t strd_h, int32_t strd_w);

// Output positions along one axis: (extent - span) / stride + 1, or 0 when
// the span does not fit.
long pooled_extent(long extent, long span, long stride);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
