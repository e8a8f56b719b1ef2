#pragma once
// Inference-time batch normalisation per channel of a feature map: a row of
// C x W columns holds C channels of width W in channel-major blocks.

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class BN2d : public nn_arch_forward_layer_t {
 public:
  std::string name() const override;
  bool set_params(const sonaro::nn_params_t& args) override;  // "num_features": the channel count
  // weight, bias, running mean, running variance: 1-D, C each.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // LAYER_BATCH_NORM_2D
  // Rows of a multiple of C columns.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  int32_t num_features = 0;
  dense_vector_t weight;
  dense_vector_t bias;
  dense_vector_t mean;
  dense_vector_t var;
  dense_matrix_t output;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
