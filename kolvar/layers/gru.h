#pragma once

#include <string>
#include <tuple>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/gru_cell.h"
#include "kolvar/layers/recurrent_stack.h"

namespace tts::layers {

// Multi-layer GRU over a sequence [T x input_size], optionally bidirectional.
// States are [num_layers * D x hidden] (D = 2 when bidirectional): row D k is
// layer k's forward direction, row 2 k + 1 its reverse direction.
class GRU {
 public:
  GRU(int input_size, int hidden_size, int num_layers, bool bidirectional);

  // (output [T x D hidden], final hidden states), starting from zeros.
  // std::invalid_argument when x has another width.
  std::tuple<Matrix, Matrix> forward(const Matrix& x) const;
  Matrix zero_state() const;
  // prefix + "weight_ih_l" k, "bias_ih_l" k, "weight_hh_l" k, "bias_hh_l" k for
  // every layer, then the same names + "_reverse" for the reverse cells.
  void load(io::ParameterDict& dict, std::string prefix);

 private:
  detail::CellStack<GRUCell> cells_;
  int num_layers_;
  bool bidirectional_;
  int hidden_size_;
};

}  // namespace tts::layers
