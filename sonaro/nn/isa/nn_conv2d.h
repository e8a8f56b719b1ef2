#pragma once
// Streaming two-dimensional convolution over feature maps whose vertical axis
// is time (a row of C x W columns holds C channels of width W, channel-major).
// Input rows that later output rows still need are kept between calls, so a
// stream fed in chunks gives the rows of one whole call.

#include <memory>
#include <vector>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_conv2d_rows.h"
#include "sonaro/nn/isa/nn_conv2d_winograd.h"
#include "sonaro/nn/isa/nn_row_queue.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; written only before the first clone.
struct conv2d_params_t {
  dense_matrix_t weight;  // out_ch x (in_ch * k_h * k_w), taps in file order
  dense_vector_t bias;    // out_ch
  // Both in the blocks the direct row kernel reads, packed once per load.
  std::vector<float> packed_weight;
  std::vector<float> packed_bias;
  // The weights transformed for output tiles 2 and 4 rows tall; empty
  // unless winograd().
  std::vector<float> short_tile_weight;
  std::vector<float> tall_tile_weight;
};

class Conv2d : public nn_arch_forward_layer_t {
 public:
  Conv2d();

  std::string name() const override;
  // "in_ch", "out_ch", "k_h", "k_w", "strd_h", "strd_w", "pad_h_left",
  // "pad_h_right", "pad_w_left", "pad_w_right", "dil_h", "dil_w". Logs and
  // answers false for a stride below 1, or a vertical stride beyond the
  // kernel's span (rows would be skipped between chunks).
  bool set_params(const sonaro::nn_params_t& args) override;
  // weight [out_ch, in_ch, k_h, k_w] (at least that many values), bias [out_ch].
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  void reset() override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  char activation() const override;  // stored only; forward does not apply it
  void set_activation(const char& id) override;
  int type_id() const override;  // 11
  bool carries_state() const override;  // true: the pending rows
  void keep_state() override;
  void restore_state() override;
  // ctx.final pads the bottom and ends the stream.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
  bool swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) override;

 private:
  // Appends `in` with its side padding and answers the feature-map width of
  // the pending rows.
  long append_pending(const dense_matrix_t& in);
  // Floats from one channel of a pending row to the next.
  long channel_stride(long width) const;
  // Horizontal stride 1 and non-negative side padding: the row kernel reads
  // the pending rows in place.
  bool direct() const;
  // 3 x 3 kernel, strides and dilations of 1, enough channels for the tile
  // transforms to pay: output tiles read the pending rows in place.
  bool winograd() const;
  void pack_params();
  // Output row i of the direct kernel.
  void direct_row(long i, long out_width, long width);
  // Output rows 0 .. out_rows - 1 (at least two) by tiles.
  void winograd_rows(long out_rows, long out_width, long width);
  // The taps of output row i, one patch row per tap, out_width columns.
  void gather_patches(long i, long out_width, long width);

  int32_t in_ch = 0, out_ch = 0;
  int32_t k_h = 0, k_w = 0;
  int32_t strd_h = 0, strd_w = 0;
  int32_t pad_h_left = 0, pad_h_right = 0;
  int32_t pad_w_left = 0, pad_w_right = 0;
  int32_t dil_h = 0, dil_w = 0;
  std::shared_ptr<conv2d_params_t> params;
  // Zero rows still due above the pending rows: pad_h_left at the start of a
  // stream, fewer once output rows have stepped past some of them.
  long pad_rows_above = 0;
  // Rows of in_ch channel blocks, each with its side padding stored as
  // zeros, then slack for the kernel's last packet.
  row_queue_t pending;
  long pending_width = 0;  // W of the pending rows
  row_queue_t kept_pending;  // keep_state's copy
  long kept_pending_width = 0;
  long kept_pad_rows_above = 0;
  std::vector<const float*> tap_rows;  // per kernel row; null for padding
  conv2d_taps_t taps;
  conv2d_winograd_t tiles;
  dense_matrix_t patches;
  dense_matrix_t output;
  char act = 0;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
