/*
 * Holds a recurrent cell's weights and computes the input half of its gates; the hidden-state
 * half, weight_hh and bias_hh, is left to the cell. Projecting a whole sequence at once replaces
 * one product per time step with a single larger one.
 */
#include "kolvar/layers/gate_weights.h"

#include "kolvar/layers/product.h"

namespace tts::layers {

GateWeights::GateWeights(int gates, int input_size, int hidden_size)
    : weight_ih(checked_size(int64_t{gates} * hidden_size, input_size), input_size),
      bias_ih(int64_t{gates} * hidden_size),
      weight_hh(checked_size(int64_t{gates} * hidden_size, hidden_size), hidden_size),
      bias_hh(int64_t{gates} * hidden_size) {}

void GateWeights::load(io::ParameterDict& dict, const std::string& prefix, const std::string& suffix) {
  io::load_matrix(dict.get(prefix + "weight_ih" + suffix), target(weight_ih));
  io::load_vector(dict.get(prefix + "bias_ih" + suffix), target(bias_ih));
  io::load_matrix(dict.get(prefix + "weight_hh" + suffix), target(weight_hh));
  io::load_vector(dict.get(prefix + "bias_hh" + suffix), target(bias_hh));
}

Matrix GateWeights::project_inputs(const Matrix& xt) const {
  // Each column starts as a copy of the bias, and the accumulating product adds to it. Passing
  // false instead would erase the bias.
  Matrix projected = bias_ih.replicate(1, xt.cols());
  multiply(view_mut(projected), view(weight_ih), view(xt), true);
  return projected;
}

Vector GateWeights::project_input(const Vector& x) const {
  Vector projected = bias_ih;
  multiply(view_mut(projected), view(weight_ih), view(x), true);
  return projected;
}

}  // namespace tts::layers
