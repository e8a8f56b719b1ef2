#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers {

// y = x W + b over a sequence [n x in_features].
class Linear {
 public:
  Linear(int in_features, int out_features, bool has_bias);

  // std::invalid_argument "Invalid number of rows" unless x has in_features columns.
  Matrix forward(const Matrix& x) const;
  // prefix + "weight" [out, in], and prefix + "bias" [out] when the layer has one.
  void load(io::ParameterDict& dict, std::string prefix);

 private:
  Matrix weight_;  // [in x out], the stored tensor transposed
  Vector bias_;
  bool has_bias_;
};

}  // namespace tts::layers
