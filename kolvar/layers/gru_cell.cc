#include "kolvar/layers/gru_cell.h"

#include "kolvar/layers/activations.h"

namespace tts::layers {

GRUCell::GRUCell(int input_size, int hidden_size)
    : weight_ih_(checked_size(int64_t{3} * hidden_size, input_size), input_size),
      bias_ih_(int64_t{3} * hidden_size),
      weight_hh_(checked_size(int64_t{3} * hidden_size, hidden_size), hidden_size),
      bias_hh_(int64_t{3} * hidden_size),
      hidden_size_(hidden_size) {}

Vector GRUCell::forward(const Vector& x, const Vector& h) const {
  if (x.size() != weight_ih_.cols() || h.size() != hidden_size_) {
    throw std::invalid_argument("Invalid GRU cell input size");
  }
  Vector projected = bias_ih_;
  projected.noalias() += weight_ih_ * x;
  Vector state = h;
  Vector recurrent(bias_hh_.size());
  step(projected.data(), state, recurrent);
  return state;
}

Vector GRUCell::zero_state() const { return Vector::Zero(hidden_size_); }

Matrix GRUCell::project_inputs(const Matrix& xt) const {
  Matrix projected = bias_ih_.replicate(1, xt.cols());
  projected.noalias() += weight_ih_ * xt;
  return projected;
}

void GRUCell::step(const float* projected, Vector& h, Vector& recurrent) const {
  const Eigen::Index n = hidden_size_;
  const Eigen::Map<const Vector> gi(projected, 3 * n);
  recurrent = bias_hh_;
  recurrent.noalias() += weight_hh_ * h;
  const auto r = sigmoid(gi.segment(0, n).array() + recurrent.segment(0, n).array());
  const auto z = sigmoid(gi.segment(n, n).array() + recurrent.segment(n, n).array());
  // The reset gate scales only the recurrent part, its bias included.
  auto candidate = recurrent.segment(2 * n, n).array();
  candidate = (gi.segment(2 * n, n).array() + r * candidate).tanh();
  h.array() = candidate + z * (h.array() - candidate);
}

void GRUCell::load(io::ParameterDict& dict, std::string prefix, const std::string& suffix) {
  io::load_matrix(dict.get(prefix + "weight_ih" + suffix), target(weight_ih_));
  io::load_vector(dict.get(prefix + "bias_ih" + suffix), target(bias_ih_));
  io::load_matrix(dict.get(prefix + "weight_hh" + suffix), target(weight_hh_));
  io::load_vector(dict.get(prefix + "bias_hh" + suffix), target(bias_hh_));
}

}  // namespace tts::layers
