#pragma once

#include <vector>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/linear.h"

namespace tts::model {

// When `apply` is set, zeroes each value with probability p and scales the
// survivors by 1 / (1 - p) (all zero when p is 1). Each call seeds its own
// MT19937 from std::random_device, so calls share no generator and two
// syntheses differ; a failing random source throws.
void dropout(layers::Vector& x, float p, bool apply);

// Three bias-free layers, each followed by ReLU and dropout, squeezing the
// previous frame before it enters the attention LSTM.
class Tacotron2Prenet {
 public:
  Tacotron2Prenet(int in_dim, int prenet_dim, float dropout, bool force_dropout);

  // D values -> P values; deterministic when dropout is not forced.
  layers::Vector forward(const layers::Vector& frame) const;
  // "decoder.prenet.linear_" k ".linear." for k = 1, 2, 3.
  void load(io::ParameterDict& parameters);

 private:
  std::vector<layers::Linear> layers_;
  float dropout_;
  bool force_dropout_;
};

}  // namespace tts::model
