/*
 * Advances a GRU state by one step. The input projection is computed beforehand, by forward for a
 * single input or by a sequence layer for many, and step adds the recurrent half and blends the
 * states.
 */
#include "kolvar/layers/gru_cell.h"

#include "kolvar/layers/activations.h"
#include "kolvar/layers/product.h"

namespace tts::layers {

GRUCell::GRUCell(int input_size, int hidden_size)
    : weights_(3, input_size, hidden_size), hidden_size_(hidden_size) {}

Vector GRUCell::forward(const Vector& x, const Vector& h) const {
  if (x.size() != weights_.weight_ih.cols() || h.size() != hidden_size_) {
    throw std::invalid_argument("Invalid GRU cell input size");
  }
  const Vector projected = weights_.project_input(x);
  Vector state = h;
  Vector recurrent(weights_.bias_hh.size());
  step(projected.data(), state, recurrent);
  return state;
}

Vector GRUCell::zero_state() const { return Vector::Zero(hidden_size_); }

void GRUCell::step(const float* projected, Vector& h, Vector& recurrent) const {
  const Eigen::Index n = hidden_size_;
  const Eigen::Map<const Vector> gi(projected, 3 * n);
  recurrent = weights_.bias_hh;
  // This product has to read the old h, which the last line of step overwrites.
  multiply(view_mut(recurrent), view(weights_.weight_hh), view(h), true);
  const auto r = sigmoid(gi.segment(0, n).array() + recurrent.segment(0, n).array());
  const auto z = sigmoid(gi.segment(n, n).array() + recurrent.segment(n, n).array());
  // The reset gate scales only the recurrent part, its bias included.
  auto candidate = recurrent.segment(2 * n, n).array();
  candidate = (gi.segment(2 * n, n).array() + r * candidate).tanh();
  // An update gate of 1 keeps the old state and 0 takes the candidate: z = 0.25, h = 0.8 and
  // candidate = 0.4 give 0.5.
  h.array() = candidate + z * (h.array() - candidate);
}

}  // namespace tts::layers
