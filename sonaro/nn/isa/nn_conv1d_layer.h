#pragma once
// One-dimensional convolution along time, block by block over a stream. The
// layer buffers the input frames later outputs still need, counts the left
// zero padding still to come, and pads the right end on the final block, so a
// stream in any blocks gives the frames of one convolution over the whole
// stream. Modes: kernel 1 (per-frame projection), depthwise (groups = size =
// isize), ordinary (groups 1); optional statistics pooling of the buffer into
// one frame of means and unbiased standard deviations before the convolution.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_packed_weight.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; written only before the first clone.
struct conv1d_params_t {
  int32_t kernel = -1;
  int32_t left_pad = -1;
  int32_t right_pad = -1;
  int32_t stride = -1;
  int32_t dilation = -1;
  int32_t groups = -1;
  // Ordinary: (kernel x isize) x size, row k * isize + c for tap k, channel c.
  // Kernel 1: isize x size. Depthwise: kernel x isize. (The file holds each transposed.)
  dense_matrix_t weight;
  packed_weight_t packed;  // the ordinary or kernel-1 weight; empty for depthwise
  dense_vector_t bias;     // size; empty without a bias
  bool has_bias = true;    // the description asks for one (read by load)
};

class nn_conv1d_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_conv1d_layer_t();

  std::string name() const override;
  // ("args", "k=v;k=v") with in_channels, out_channels, kernel_size, stride,
  // left_pad, right_pad, dilation, groups, bias, pooled; or the plain pairs
  // isize, size, kernel, stride, padding (0: kernel / 2), dilation, groups, no_bias.
  bool set_params(const sonaro::nn_params_t& args) override;
  // With size 0 nothing. Otherwise refuses unset geometry and an unsupported
  // groups value, then reads the weight and, with a bias, the bias.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  // Start of a stream: left padding pending, no buffered frames.
  void reset() override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  char activation() const override;
  void set_activation(const char& id) override;
  int type_id() const override;  // 10
  bool answers_blocks_as_whole() const override;  // unpooled: held frames carry over
  bool carries_state() const override;            // unpooled
  void keep_state() override;
  void restore_state() override;
  // Reads only ctx.final; on a final block that gives output the layer resets.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
  bool swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) override;

 private:
  bool geometry_is_set() const;
  bool weight_fits(const dense_matrix_t& weight) const;
  void append(const dense_matrix_t& in);
  void pool();
  void convolve_depthwise(long n);
  void convolve_ordinary(long n);
  // Output rows [from, to) through the unrolled taps (those that meet padding,
  // or every row of a dilated kernel).
  void unroll_rows(long from, long to);
  // Output rows first .. first + count: the bias plus the products of the
  // weight with `count` rows of taps, `tap_stride` values apart.
  void add_products(const float* taps, long tap_stride, long first, long count);
  void consume(long count, bool final);

  char act = 0;
  dense_matrix_t frames;
  dense_matrix_t output;
  dense_matrix_t unrolled;
  int32_t pending_pad = 0;
  dense_matrix_t kept_frames;  // keep_state's copy
  int32_t kept_pending_pad = 0;
  std::shared_ptr<conv1d_params_t> params;
  bool pooled = false;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
