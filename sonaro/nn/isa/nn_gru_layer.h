#pragma once
// One-layer GRU, forward only or both directions, with the tensors of a
// trained one-layer GRU in their stored order (gates r, z, n). No state is
// carried between calls: every block starts from a zero hidden state.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_recurrent_weights.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Shared by a layer and its clones; read-only once loaded.
struct gru_params_t {
  recurrent_weights_t fwd;
  recurrent_weights_t bwd;  // the reverse direction
};

class nn_gru_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_gru_layer_t();

  std::string name() const override;
  // "size" (h), "isize", ("type", "bi") for both directions.
  bool set_params(const sonaro::nn_params_t& args) override;
  // Four records per direction: input weight, recurrent weight, input bias,
  // recurrent bias. Sizes missing from the description come from the first record.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;  // 2h with both directions, h otherwise
  // Zeroes the scratch buffers (no effect on later results).
  void reset() override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  int type_id() const override;  // 3
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;

 private:
  void run_direction(const dense_matrix_t& in, bool reverse);

  uint8_t direction = 1;  // 1 forward only, 3 both
  dense_matrix_t output;
  dense_matrix_t fwd_input_projection;
  dense_matrix_t fwd_recurrent_projection;
  dense_vector_t fwd_candidate;
  dense_matrix_t bwd_input_projection;
  dense_matrix_t bwd_recurrent_projection;
  dense_vector_t bwd_candidate;
  std::shared_ptr<gru_params_t> params;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
