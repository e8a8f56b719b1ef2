#pragma once
// The legacy generation's one-dimensional convolution over the frames of one
// block: a per-frame projection (kernel 1), a depthwise convolution (groups =
// size = isize, no bias) or a dilated convolution over all inputs (groups 1).
// Output rows are computed every "stride" frames; the rows between carry
// zeros (depthwise) or the bias alone, so the frame count is kept.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; written only before the first clone.
struct conv1d_params_t {
  int32_t kernel = -1, padding = -1, stride = -1, dilation = -1, groups = -1;
  // The file's tensor transposed: kernel 1, isize x size; depthwise, kernel x
  // isize (row k: tap k of every channel); groups 1, (kernel x isize) x size
  // (row k * isize + f: tap k of input f).
  dense_matrix_t weight;
  dense_vector_t bias;  // size
};

class nn_conv1d_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_conv1d_layer_t();

  std::string name() const override;
  // "isize", "size", "kernel", "stride", "padding" (not used), "dilation",
  // "groups". Logs and refuses a kernel, stride or dilation below 1 and a
  // negative size.
  bool set_params(const sonaro::nn_params_t& args) override;
  // With "size" not 0: weight and bias, checked against the settings.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;   // isize
  int output_size() const override;  // columns of the stored weight
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // LAYER_CONV1D
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  bool depthwise() const;
  // The tensor shape the settings call for, as stored (rows, columns).
  long weight_rows() const;
  long weight_cols() const;
  void depthwise_forward(const dense_matrix_t& in);
  void dilated_forward(const dense_matrix_t& in);

  std::shared_ptr<conv1d_params_t> params;
  dense_matrix_t gathered;
  dense_matrix_t output;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
