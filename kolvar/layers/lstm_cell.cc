#include "kolvar/layers/lstm_cell.h"

#include "kolvar/layers/activations.h"

namespace tts::layers {

LSTMCell::LSTMCell(int input_size, int hidden_size)
    : weight_ih_(checked_size(int64_t{4} * hidden_size, input_size), input_size),
      bias_ih_(int64_t{4} * hidden_size),
      weight_hh_(checked_size(int64_t{4} * hidden_size, hidden_size), hidden_size),
      bias_hh_(int64_t{4} * hidden_size),
      hidden_size_(hidden_size) {}

std::pair<Vector, Vector> LSTMCell::forward(const Vector& x, const Vector& h, const Vector& c) const {
  if (x.size() != weight_ih_.cols() || h.size() != hidden_size_ || c.size() != hidden_size_) {
    throw std::invalid_argument("Invalid LSTM cell input size");
  }
  Vector projected = bias_ih_;
  projected.noalias() += weight_ih_ * x;
  std::pair<Vector, Vector> state(h, c);
  Vector gates(bias_hh_.size());
  step(projected.data(), state.first, state.second, gates);
  return state;
}

std::pair<Vector, Vector> LSTMCell::zero_state() const {
  return {Vector::Zero(hidden_size_), Vector::Zero(hidden_size_)};
}

Matrix LSTMCell::project_inputs(const Matrix& xt) const {
  Matrix projected = bias_ih_.replicate(1, xt.cols());
  projected.noalias() += weight_ih_ * xt;
  return projected;
}

void LSTMCell::step(const float* projected, Vector& h, Vector& c, Vector& gates) const {
  const Eigen::Index n = hidden_size_;
  gates = Eigen::Map<const Vector>(projected, 4 * n) + bias_hh_;
  gates.noalias() += weight_hh_ * h;
  const auto i = sigmoid(gates.segment(0, n).array());
  const auto f = sigmoid(gates.segment(n, n).array());
  const auto g = gates.segment(2 * n, n).array().tanh();
  const auto o = sigmoid(gates.segment(3 * n, n).array());
  c.array() = i * g + f * c.array();
  h.array() = o * c.array().tanh();
}

void LSTMCell::load(io::ParameterDict& dict, std::string prefix, const std::string& suffix) {
  io::load_matrix(dict.get(prefix + "weight_ih" + suffix), target(weight_ih_));
  io::load_vector(dict.get(prefix + "bias_ih" + suffix), target(bias_ih_));
  io::load_matrix(dict.get(prefix + "weight_hh" + suffix), target(weight_hh_));
  io::load_vector(dict.get(prefix + "bias_hh" + suffix), target(bias_hh_));
}

}  // namespace tts::layers
