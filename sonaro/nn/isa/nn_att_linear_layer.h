#pragma once
// Attention pooling: a linear layer scores every input frame per output unit,
// a softmax over time turns each unit's scores into weights, and the output
// holds one weighted sum of the input frames per unit.

#include "sonaro/nn/isa/nn_linear_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class nn_att_linear_layer_t : public nn_linear_layer_t {
 public:
  nn_att_linear_layer_t();

  std::string name() const override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // LAYER_ATT_LINEAR
  // T x isize in, size x isize out: row k = sum over t of w(t, k) * in row t,
  // w = softmax over t of (in * W + b) column k. The activation is not
  // applied. An input of no rows gives no rows.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
  bool answers_blocks_as_whole() const override;  // false: pools the whole input
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
