#pragma once
// Average pooling over feature maps (Conv2d's layout); the divisor is always
// the window size, padding included.

#include "sonaro/nn/isa/nn_pool2d_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class AvgPool2d : public nn_pool2d_layer_t {
 public:
  std::string name() const override;
  // "k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w".
  bool set_params(const sonaro::nn_params_t& args) override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // LAYER_AVG_POOL2D
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
