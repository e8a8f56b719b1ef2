/*
 * Supplies the defaults of a layer without state that promises nothing about split blocks, plus
 * two helpers for concrete layers. A layer that carries state overrides the matching answers.
 */
#include "sonaro/nn/isa/nn_arch_forward_layer.h"

#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

const dense_matrix_t& nn_arch_forward_layer_t::forward_ctx(const dense_matrix_t& in, std::shared_ptr<dnet_matrix_t>&,
                                                           sonaro::layer_forward_ctx_t& ctx) {
  return forward(in, ctx);
}

bool nn_arch_forward_layer_t::answers_blocks_as_whole() const { return false; }

bool nn_arch_forward_layer_t::carries_state() const { return false; }

bool nn_arch_forward_layer_t::takes_commit_point() const { return false; }

// Doing nothing is right only without carried state; a stateful layer that does not take commit
// points needs both copies.
void nn_arch_forward_layer_t::keep_state() {}

void nn_arch_forward_layer_t::restore_state() {}

bool nn_arch_forward_layer_t::swap_answer(const dense_matrix_t&, dense_matrix_t&) { return false; }

bool nn_arch_forward_layer_t::swap_rebuilt(const dense_matrix_t& answered, dense_matrix_t& output,
                                           dense_matrix_t& other) {
  // Compares addresses, not values: only the layer's own buffer may be traded.
  if (&answered != &output) return false;
  output.swap(other);
  return true;
}

// A width of 79 where 80 is expected throws "<layer>: input width 79, expected 80".
void check_input_width(const char* layer, const dense_matrix_t& in, long expected) {
  if (in.cols() == expected) return;
  throw sonaro::runtime_exception(std::string(layer) + ": input width " + std::to_string(in.cols()) + ", expected " +
                                  std::to_string(expected));
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
