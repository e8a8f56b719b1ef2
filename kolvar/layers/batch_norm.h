#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Inference-time batch normalisation with the stored statistics, per column.
class BatchNorm {
 public:
  BatchNorm(int num_features, float eps);

  // std::invalid_argument "Input is invalid." unless x has num_features columns.
  Matrix forward(const Matrix& x) const;
  // prefix + "weight", "bias", "running_mean", "running_var" [num_features];
  // prefix + "num_batches_tracked" is marked used whether or not it exists.
  void load(io::ParameterDict& dict, std::string prefix);

 private:
  Vector weight_;
  Vector bias_;
  Vector running_mean_;
  Vector running_var_;
  float eps_;
};

}  // namespace tts::layers
