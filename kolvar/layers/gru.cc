/*
 * Runs a stack of GRU cells over a sequence by handing the cells and a one-matrix state array to
 * the shared recurrent driver, which updates the states in place.
 */
#include "kolvar/layers/gru.h"

namespace tts::layers {

GRU::GRU(int input_size, int hidden_size, int num_layers, bool bidirectional)
    : cells_(input_size, hidden_size, num_layers, bidirectional),
      num_layers_(num_layers),
      bidirectional_(bidirectional),
      hidden_size_(hidden_size) {}

std::tuple<Matrix, Matrix> GRU::forward(const Matrix& x) const {
  // The layer count is tested first so that front() is not called for a stack without layers.
  if (num_layers_ > 0 && x.cols() != cells_.forward.front().input_size()) {
    throw std::invalid_argument("Invalid GRU input size");
  }
  std::array<Matrix, 1> states{zero_state()};
  Matrix out = detail::run_recurrent_stack(cells_, x, hidden_size_, states);
  return {std::move(out), std::move(states[0])};
}

Matrix GRU::zero_state() const {
  return Matrix::Zero(int64_t{num_layers_} * (bidirectional_ ? 2 : 1), hidden_size_);
}

void GRU::load(io::ParameterDict& dict, std::string prefix) { cells_.load(dict, prefix); }

}  // namespace tts::layers
