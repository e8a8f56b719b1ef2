#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Normalises each row to zero mean and unit (biased) variance, then scales
// and shifts it per column.
class LayerNorm {
 public:
  LayerNorm(int size, float eps, bool has_bias);

  // std::invalid_argument "Input is invalid." unless x has `size` columns.
  Matrix forward(const Matrix& x) const;
  // prefix + "weight" [size], and prefix + "bias" [size] when the layer has one.
  void load(io::ParameterDict& dict, std::string prefix);

 private:
  Vector weight_;
  Vector bias_;
  bool has_bias_;
  float eps_;
};

}  // namespace tts::layers
