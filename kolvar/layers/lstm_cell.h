#pragma once

#include <string>
#include <utility>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/gate_weights.h"

namespace tts::layers {

// One LSTM step. Gate blocks of hidden_size rows in the order input, forget,
// cell candidate, output, as the model files store them.
class LSTMCell {
 public:
  LSTMCell(int input_size, int hidden_size);

  // (h', c'). std::invalid_argument when x, h or c has the wrong size.
  std::pair<Vector, Vector> forward(const Vector& x, const Vector& h, const Vector& c) const;
  std::pair<Vector, Vector> zero_state() const;
  // prefix + "weight_ih" [4H, in], "bias_ih" [4H], "weight_hh" [4H, H], "bias_hh" [4H].
  // Sequence layers name their cells' tensors with a suffix ("_l0", "_l0_reverse").
  void load(io::ParameterDict& dict, std::string prefix, const std::string& suffix = "") {
    weights_.load(dict, prefix, suffix);
  }

  int input_size() const { return static_cast<int>(weights_.weight_ih.cols()); }
  int hidden_size() const { return hidden_size_; }

  // For sequence layers: weight_ih x_t + bias_ih for every column x_t of xt [in x T].
  Matrix project_inputs(const Matrix& xt) const { return weights_.project_inputs(xt); }
  // Advances (h, c) in place given one projected input column; gates is
  // scratch of 4H entries, so a sequence allocates nothing per step.
  void step(const float* projected, Vector& h, Vector& c, Vector& gates) const;

 private:
  GateWeights weights_;
  int hidden_size_;
};

}  // namespace tts::layers
