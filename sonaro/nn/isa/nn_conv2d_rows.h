#pragma once
// Direct convolution of one output row over input rows that already hold
// their side padding, for a horizontal stride of 1: the output columns are
// vectorised, so each kernel tap is one unaligned load per packet and the
// weights are read as broadcasts from a layout packed once at load.

#include <vector>

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Output channels computed together; the packed weights hold blocks of this
// many channels, the last block filled up with zeros.
constexpr long kConv2dOutBlock = 4;

// Floats readable past the end of an input row: a last, partial packet may
// read that far into what follows its channel.
long conv2d_row_slack();

// weight is out_ch x taps (taps in file order); answers, per block of
// kConv2dOutBlock channels, taps groups of kConv2dOutBlock values.
std::vector<float> pack_conv2d_weight(const dense_matrix_t& weight);
// The bias padded with zeros to whole blocks.
std::vector<float> pack_conv2d_bias(const dense_vector_t& bias);

struct conv2d_row_shape_t {
  long in_ch = 0, out_ch = 0;
  long k_h = 0, k_w = 0;
  long dil_w = 1;
  long channel_stride = 0;  // floats from one channel's padded row to the next
  long out_width = 0;
};

// The taps of one output row that read input rows: where each reads its
// first output column, and its weights' offset in a packed block. Kept by the
// caller so that a stream reuses the storage.
struct conv2d_taps_t {
  std::vector<const float*> input;
  std::vector<long> weight;
};

// out (out_ch x out_width, channel-major) = bias + the taps of k_h input rows;
// rows[l] is the padded input row of kernel row l, or null for a padding row.
void conv2d_row(const conv2d_row_shape_t& shape, const float* const* rows, const float* packed_weight,
                const float* packed_bias, conv2d_taps_t& taps, float* out);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
