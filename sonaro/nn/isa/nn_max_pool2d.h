#pragma once
// Max pooling over feature maps (Conv2d's layout); padding takes part in the
// maximum as the value 0.

#include "sonaro/nn/isa/nn_pool2d_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class MaxPool2d : public nn_pool2d_layer_t {
 public:
  std::string name() const override;
  // "k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w", "dil_h", "dil_w".
  bool set_params(const sonaro::nn_params_t& args) override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // LAYER_MAX_POOL2D
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
