#pragma once

#include <array>
#include <vector>

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers::detail {

// The cells of a multi-layer recurrent layer: layer 0 takes input_size
// inputs, every later layer D x hidden (D = 2 when bidirectional).
template <typename Cell>
struct CellStack {
  CellStack(int input_size, int hidden_size, int num_layers, bool bidirectional) {
    checked_size(num_layers);
    const int64_t later_inputs = checked_size(int64_t{bidirectional ? 2 : 1} * hidden_size);
    for (int k = 0; k < num_layers; ++k) {
      const int inputs = k == 0 ? input_size : static_cast<int>(later_inputs);
      forward.emplace_back(inputs, hidden_size);
      if (bidirectional) reverse.emplace_back(inputs, hidden_size);
    }
  }

  // Every forward layer's names before any "_reverse" name.
  void load(io::ParameterDict& dict, const std::string& prefix) {
    for (size_t k = 0; k < forward.size(); ++k) forward[k].load(dict, prefix, "_l" + std::to_string(k));
    for (size_t k = 0; k < reverse.size(); ++k) reverse[k].load(dict, prefix, "_l" + std::to_string(k) + "_reverse");
  }

  std::vector<Cell> forward;
  std::vector<Cell> reverse;
};

// The layer loop shared by LSTM (two states) and GRU (one state). Sequences
// are kept transposed, one column per step, so every step reads and writes
// contiguous memory. states are [layers * D x hidden]; returns [T x D hidden].
template <typename Cell, size_t N>
Matrix run_recurrent_stack(const CellStack<Cell>& cells, const Matrix& x, int hidden_size,
                           std::array<Matrix, N>& states) {
  const std::vector<Cell>& forward_cells = cells.forward;
  const int directions = cells.reverse.empty() ? 1 : 2;
  Matrix seq = x.transpose();
  std::array<Vector, N> state;
  Vector scratch;
  for (size_t k = 0; k < forward_cells.size(); ++k) {
    Matrix out(int64_t{directions} * hidden_size, seq.cols());
    for (int d = 0; d < directions; ++d) {
      const Cell& cell = d == 0 ? forward_cells[k] : cells.reverse[k];
      const Eigen::Index row = directions * static_cast<Eigen::Index>(k) + d;
      for (size_t s = 0; s < N; ++s) state[s] = states[s].row(row).transpose();
      const Matrix projected = cell.project_inputs(seq);
      scratch.resize(projected.rows());
      const Eigen::Index steps = seq.cols();
      for (Eigen::Index i = 0; i < steps; ++i) {
        // The reverse direction reads the sequence backwards and writes each
        // state at its own input time.
        const Eigen::Index t = d == 0 ? i : steps - 1 - i;
        if constexpr (N == 2) {
          cell.step(projected.col(t).data(), state[0], state[1], scratch);
        } else {
          cell.step(projected.col(t).data(), state[0], scratch);
        }
        out.col(t).segment(int64_t{d} * hidden_size, hidden_size) = state[0];
      }
      for (size_t s = 0; s < N; ++s) states[s].row(row) = state[s].transpose();
    }
    seq = std::move(out);
  }
  return seq.transpose();
}

}  // namespace tts::layers::detail
