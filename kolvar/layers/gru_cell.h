#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/gate_weights.h"

namespace tts::layers {

// One GRU step. Gate blocks of hidden_size rows in the order reset, update,
// new-state candidate, as the model files store them.
class GRUCell {
 public:
  GRUCell(int input_size, int hidden_size);

  // h'. std::invalid_argument when x or h has the wrong size.
  Vector forward(const Vector& x, const Vector& h) const;
  Vector zero_state() const;
  // prefix + "weight_ih" [3H, in], "bias_ih" [3H], "weight_hh" [3H, H], "bias_hh" [3H].
  // Sequence layers name their cells' tensors with a suffix ("_l0", "_l0_reverse").
  void load(io::ParameterDict& dict, std::string prefix, const std::string& suffix = "") {
    weights_.load(dict, prefix, suffix);
  }

  int input_size() const { return static_cast<int>(weights_.weight_ih.cols()); }
  int hidden_size() const { return hidden_size_; }

  // For sequence layers: weight_ih x_t + bias_ih for every column x_t of xt [in x T].
  Matrix project_inputs(const Matrix& xt) const { return weights_.project_inputs(xt); }
  // Advances h in place given one projected input column; recurrent is
  // scratch of 3H entries.
  void step(const float* projected, Vector& h, Vector& recurrent) const;

 private:
  GateWeights weights_;
  int hidden_size_;
};

}  // namespace tts::layers
