#pragma once
// One activation over a copy of the input. Sizes stay -1 until the
// description loader gives it the previous layer's width.

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class nn_act_layer_t : public nn_arch_forward_layer_t {
 public:
  std::string name() const override;  // "sonaro::act(RELU)" etc.
  bool set_params(const sonaro::nn_params_t& args) override;  // "act"
  int input_size() const override;
  int output_size() const override;
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  char activation() const override;
  void set_activation(const char& id) override;
  int type_id() const override;  // 4
  bool answers_blocks_as_whole() const override;  // true: row by row
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
  bool swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) override;

 private:
  dense_matrix_t output;
  char code = 0;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
