/*
 * Applies one activation to a copy of the input, so the caller's matrix stays unchanged.
 * set_params or set_activation picks the code, and forward fills the layer's own output, which
 * swap_answer may trade away because the next forward rebuilds it.
 */
#include "sonaro/nn/isa/nn_act_layer.h"

#include "sonaro/nn/isa/nn_activation_kernels.h"
#include "sonaro/nn/nn_activation.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::string nn_act_layer_t::name() const { return "sonaro::act(" + sonaro::activation_code_name(code) + ")"; }

// Without an "act" entry the code is ACT_NONE and forward is a plain copy.
bool nn_act_layer_t::set_params(const sonaro::nn_params_t& args) {
  code = sonaro::ACT_NONE;
  for (const auto& [key, value] : args)
    if (key == "act") code = sonaro::parse_activation(value);
  size = isize = -1;
  return true;
}

int nn_act_layer_t::input_size() const { return isize; }

int nn_act_layer_t::output_size() const { return size; }

// The output buffer is left out, since forward fills it anew.
std::shared_ptr<sonaro::nn_layer_t> nn_act_layer_t::clone() const {
  auto copy = std::make_shared<nn_act_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->code = code;
  return copy;
}

char nn_act_layer_t::activation() const { return code; }

void nn_act_layer_t::set_activation(const char& id) { code = id; }

int nn_act_layer_t::type_id() const { return 4; }

bool nn_act_layer_t::answers_blocks_as_whole() const { return true; }

const dense_matrix_t& nn_act_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  // GLU halves the width, so it cannot run in place on the copy.
  if (code == sonaro::ACT_GLU) {
    glu_rows(in, output);
    return output;
  }
  output = in;
  if (!apply_activation_in_place(output, code)) sonaro::report_unapplied_activation(code);
  return output;
}

bool nn_act_layer_t::swap_answer(const dense_matrix_t& answered, dense_matrix_t& other) {
  return swap_rebuilt(answered, output, other);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
