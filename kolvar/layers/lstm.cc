/*
 * Runs a stack of LSTM cells over a sequence through the shared recurrent driver, which updates
 * the hidden and cell states in place from zeros.
 */
#include "kolvar/layers/lstm.h"

namespace tts::layers {

LSTM::LSTM(int input_size, int hidden_size, int num_layers, bool bidirectional)
    : cells_(input_size, hidden_size, num_layers, bidirectional),
      num_layers_(num_layers),
      bidirectional_(bidirectional),
      hidden_size_(hidden_size) {}

std::tuple<Matrix, Matrix, Matrix> LSTM::forward(const Matrix& x) const {
  // Without layers there is no first cell to ask for its width, so the check is skipped.
  if (num_layers_ > 0 && x.cols() != cells_.forward.front().input_size()) {
    throw std::invalid_argument("Invalid LSTM input size");
  }
  auto [hidden, cell] = zero_state();
  // The order matters: hidden is entry 0 and cell is entry 1, and the return below relies on it.
  std::array<Matrix, 2> states{std::move(hidden), std::move(cell)};
  Matrix out = detail::run_recurrent_stack(cells_, x, hidden_size_, states);
  return {std::move(out), std::move(states[0]), std::move(states[1])};
}

std::tuple<Matrix, Matrix> LSTM::zero_state() const {
  const int64_t rows = int64_t{num_layers_} * (bidirectional_ ? 2 : 1);
  return {Matrix::Zero(rows, hidden_size_), Matrix::Zero(rows, hidden_size_)};
}

void LSTM::load(io::ParameterDict& dict, std::string prefix) { cells_.load(dict, prefix); }

}  // namespace tts::layers
