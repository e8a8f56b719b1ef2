#pragma once
// Layer normalisation of every row (biased variance, eps 1e-5), or in scale
// mode a multiplication by the square root of the row width.

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class layer_norm_t : public nn_arch_forward_layer_t {
 public:
  std::string name() const override;
  // "num_features"; the key "scale_mode" alone selects scale mode.
  bool set_params(const sonaro::nn_params_t& args) override;
  // weight, bias: 1-D, num_features each; nothing in scale mode.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // 5
  bool answers_blocks_as_whole() const override;  // true: row by row
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  int32_t num_features = 0;
  bool scale_mode = false;
  dense_vector_t weight;
  dense_vector_t bias;
  dense_matrix_t output;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
