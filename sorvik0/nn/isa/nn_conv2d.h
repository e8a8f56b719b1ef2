#pragma once
// The legacy generation's two-dimensional convolution over the feature map
// of one block: time runs down the rows, a row holds in_ch channels of width
// W (channel-major). Symmetric paddings of zeros or of the nearest edge
// value ("replicate"); the activation is applied to the result.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; written only before the first clone.
struct conv2d_params_t {
  dense_matrix_t weight;  // (in_ch x k_h x k_w) x out_ch, row (c * k_h + l) * k_w + m
  dense_vector_t bias;    // out_ch
};

class Conv2d : public nn_arch_forward_layer_t {
 public:
  enum pad_mode_t : int32_t { PAD_ZEROS = 0, PAD_REPLICATE = 1 };

  Conv2d();

  std::string name() const override;
  // "act", "in_ch", "out_ch", "k_h", "k_w", "strd_h", "strd_w", "pad_h",
  // "pad_w", "pad_mode" ("zeros", "replicate"), "dil_h", "dil_w". Logs and
  // refuses another padding mode, an activation it cannot apply, sizes,
  // strides or dilations below 1, and a padding beyond half the kernel's span.
  bool set_params(const sonaro::nn_params_t& args) override;
  // weight [out_ch, in_ch, k_h, k_w], bias [out_ch].
  bool load(sonaro::iof_t in) override;
  int input_size() const override;   // in_ch
  int output_size() const override;  // out_ch
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  char activation() const override;
  void set_activation(const char& id) override;
  int type_id() const override;  // LAYER_CONV2D
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  // Input value at padded position (row, column) of one channel, or 0 outside.
  float tap(const dense_matrix_t& in, long channel_offset, long width, long row, long column) const;
  // The patches of output row j, one row per output column.
  void gather(const dense_matrix_t& in, long width, long j, long out_width);

  int32_t in_ch = 0, out_ch = 0, k_h = 0, k_w = 0, strd_h = 0, strd_w = 0;
  int32_t pad_h = 0, pad_w = 0, pad_mode = PAD_ZEROS, dil_h = 0, dil_w = 0;
  std::shared_ptr<conv2d_params_t> params;
  char act = 0;
  dense_matrix_t patches;
  dense_matrix_t product;
  dense_matrix_t output;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
