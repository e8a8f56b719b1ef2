#pragma once
// Average pooling over feature maps (Conv2d's layout); the divisor is always
// the window size, padding included.

#include "sonaro/nn/isa/nn_arch_forward_layer.h"

namespace SONARO_NN_ISA {

class AvgPool2d : public nn_arch_forward_layer_t {
 public:
  std::string name() const override;
  // "k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w"; the channel count
  // (size, isize) is left -1 for the description loader. Logs and answers
  // false for a stride below 1.
  bool set_params(const sonaro::nn_params_t& args) override;
  int input_size() const override;
  int output_size() const override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // 13
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  int32_t k_h = 0, k_w = 0;
  int32_t strd_h = 0, strd_w = 0;
  int32_t pad_h = 0, pad_w = 0;
  dense_matrix_t output;
};

}  // namespace SONARO_NN_ISA
