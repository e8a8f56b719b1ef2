#pragma once
// 3 x 3 convolution with strides and dilations of 1 by output tiles 4 rows
// tall and 2 columns wide (24 products per input and output channel instead
// of the direct sum's 72), or 2 x 2 (16 instead of 36) for the last rows of
// a call. The input rows are read in place, as they hold their side padding;
// the products run as small products over channels, one per element of the
// transformed tile, with weights transformed once at load. Tiles stay 2
// columns wide so that the column transforms only split even from odd.

#include <vector>

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Output rows of the taller tile.
constexpr long kConv2dTallTile = 4;

// Weights transformed per tile element for tiles `tile_rows` (2 or
// kConv2dTallTile) tall, in blocks of kConv2dOutBlock output channels (the
// last block filled up with zeros); weight is out_ch x (in_ch * 9), taps in
// file order.
std::vector<float> pack_conv2d_winograd_weight(const dense_matrix_t& weight, long in_ch, long tile_rows);

struct conv2d_winograd_shape_t {
  long in_ch = 0, out_ch = 0;
  long channel_stride = 0;  // floats from one channel's padded row to the next
  long out_width = 0;       // padded width - 2
};

// Scratch of one stream; sized on the first call of a shape and reused.
class conv2d_winograd_t {
 public:
  // Output rows 0 .. out_rows - 1 into out (row i at out + i * out_stride,
  // out_ch x out_width channel-major): rows[p], p < out_rows + 3, is padded
  // input row p, or null for a zero row (row out_rows + 2 only feeds a
  // dropped row of a last tile). Each padded input row may be read up to
  // conv2d_row_slack() floats past its last channel. short_weight and
  // tall_weight come from pack_conv2d_winograd_weight for 2 and
  // kConv2dTallTile rows.
  void run(const conv2d_winograd_shape_t& shape, const float* const* rows, long out_rows, const float* short_weight,
           const float* tall_weight, const float* packed_bias, float* out, long out_stride);

 private:
  void size_for(const conv2d_winograd_shape_t& shape);
  // The transformed columns of padded row p.
  float* slot(long p);
  // Column transform of padded row p into ring slot p % kRingSlots.
  void transform_row(const float* row, long p);
  // Row transform of the tile row whose first padded row is `top`.
  void transform_short(long top);
  void transform_tall(long top);
  void multiply(const float* packed_weight, long elements);
  void write_short(const float* packed_bias, long rows, float* out, long out_stride);
  void write_tall(const float* packed_bias, long rows, float* out, long out_stride);

  static constexpr long kRingSlots = 8;  // at least the 6 rows of a tall tile

  conv2d_winograd_shape_t shape_;
  long tiles_ = 0;   // tiles per tile row: ceil(out_width / 2)
  long padded_ = 0;  // tiles_ rounded up to whole packets
  long blocks_ = 0;  // output channel blocks
  // kRingSlots x in_ch x 4 transformed columns x padded_: the rows the
  // current tile row reads, each transformed once per call.
  std::vector<float> ring_;
  std::vector<float> even_, odd_;  // one channel's padded row, split
  std::vector<float> tile_in_;     // elements x in_ch x padded_
  std::vector<float> tile_out_;    // elements x blocks_ * kConv2dOutBlock x padded_
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
