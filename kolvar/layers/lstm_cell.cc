/*
 * Advances an LSTM hidden and cell state by one step. Forward projects the input, copies the
 * caller's states and lets step update the copies; sequence layers can call step directly with
 * precomputed projections.
 */
#include "kolvar/layers/lstm_cell.h"

#include "kolvar/layers/activations.h"
#include "kolvar/layers/product.h"

namespace tts::layers {

LSTMCell::LSTMCell(int input_size, int hidden_size)
    : weights_(4, input_size, hidden_size), hidden_size_(hidden_size) {}

std::pair<Vector, Vector> LSTMCell::forward(const Vector& x, const Vector& h, const Vector& c) const {
  if (x.size() != weights_.weight_ih.cols() || h.size() != hidden_size_ || c.size() != hidden_size_) {
    throw std::invalid_argument("Invalid LSTM cell input size");
  }
  const Vector projected = weights_.project_input(x);
  std::pair<Vector, Vector> state(h, c);
  Vector gates(weights_.bias_hh.size());
  step(projected.data(), state.first, state.second, gates);
  return state;
}

std::pair<Vector, Vector> LSTMCell::zero_state() const {
  return {Vector::Zero(hidden_size_), Vector::Zero(hidden_size_)};
}

void LSTMCell::step(const float* projected, Vector& h, Vector& c, Vector& gates) const {
  const Eigen::Index n = hidden_size_;
  gates = Eigen::Map<const Vector>(projected, 4 * n) + weights_.bias_hh;
  // The gates already hold the input half and the recurrent bias, so the product accumulates. It
  // must run before h is overwritten below.
  multiply(view_mut(gates), view(weights_.weight_hh), view(h), true);
  const auto i = sigmoid(gates.segment(0, n).array());
  const auto f = sigmoid(gates.segment(n, n).array());
  const auto g = gates.segment(2 * n, n).array().tanh();
  const auto o = sigmoid(gates.segment(3 * n, n).array());
  // The cell is updated before h, which reads the new value. For example, i = 0.5, g = 0.4, f =
  // 0.9 and c = 1 give 0.2 + 0.9 = 1.1.
  c.array() = i * g + f * c.array();
  h.array() = o * c.array().tanh();
}

}  // namespace tts::layers
