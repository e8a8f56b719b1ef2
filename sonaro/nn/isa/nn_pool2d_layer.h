#pragma once
// What the pooling layers over feature maps (Conv2d's layout) share: the
// window geometry read from the description and the output buffer. The
// channel count (size, isize) is left -1 for the description loader.

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class nn_pool2d_layer_t : public nn_arch_forward_layer_t {
 public:
  int input_size() const override;
  int output_size() const override;

 protected:
  // "k_h", "k_w", "strd_h", "strd_w", "pad_h", "pad_w", and with `dilated`
  // "dil_h", "dil_w". Logs and answers false for a stride below 1.
  bool read_geometry(const sonaro::nn_params_t& args, const char* layer, bool dilated);

  int32_t k_h = 0, k_w = 0;
  int32_t strd_h = 0, strd_w = 0;
  int32_t pad_h = 0, pad_w = 0;
  int32_t dil_h = 0, dil_w = 0;
  dense_matrix_t output;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
