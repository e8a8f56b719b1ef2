#include "kolvar/layers/gru.h"

#include "kolvar/layers/recurrent_stack.h"

namespace tts::layers {
GRU::GRU(int input_size, int hidden_size, int num_layers, bool bidirectional)
    : num_layers_(num_layers), bidirectional_(bidirectional), hidden_size_(hidden_size) {
  checked_size(num_layers);
  const int directions = bidirectional ? 2 : 1;
  for (int k = 0; k < num_layers; ++k) {
    const int inputs = k == 0 ? input_size : static_cast<int>(checked_size(int64_t{directions} * hidden_size));
    forward_cells_.emplace_back(inputs, hidden_size);
    if (bidirectional) reverse_cells_.emplace_back(inputs, hidden_size);
  }
}

std::tuple<Matrix, Matrix> GRU::forward(const Matrix& x) const {
  if (num_layers_ > 0 && x.cols() != forward_cells_.front().input_size()) {
    throw std::invalid_argument("Invalid GRU input size");
  }
  std::array<Matrix, 1> states{zero_state()};
  Matrix out = detail::run_recurrent_stack(forward_cells_, reverse_cells_, x, hidden_size_, states);
  return {std::move(out), std::move(states[0])};
}

Matrix GRU::zero_state() const {
  return Matrix::Zero(int64_t{num_layers_} * (bidirectional_ ? 2 : 1), hidden_size_);
}

void GRU::load(io::ParameterDict& dict, std::string prefix) {
  for (size_t k = 0; k < forward_cells_.size(); ++k) {
    forward_cells_[k].load(dict, prefix, "_l" + std::to_string(k));
  }
  for (size_t k = 0; k < reverse_cells_.size(); ++k) {
    reverse_cells_[k].load(dict, prefix, "_l" + std::to_string(k) + "_reverse");
  }
}

}  // namespace tts::layers
