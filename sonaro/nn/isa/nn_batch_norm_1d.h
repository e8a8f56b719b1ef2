#pragma once
// Inference-time batch normalisation per feature column, folded at load into
// one scale and shift per feature.

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class batch_norm_1d : public nn_arch_forward_layer_t {
 public:
  std::string name() const override;
  bool set_params(const sonaro::nn_params_t& args) override;  // "num_features"
  // weight, bias, running mean, running variance: 1-D, num_features each.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // LAYER_BATCH_NORM_1D
  bool answers_blocks_as_whole() const override;  // true: row by row
  // Rows of num_features columns; y = x * scale + shift.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  int32_t num_features = 0;
  dense_vector_t mean;
  dense_vector_t inv_std;  // the running variance until load folds it
  dense_vector_t scale;    // the weight until load folds it
  dense_vector_t shift;    // the bias until load folds it
  dense_matrix_t output;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
