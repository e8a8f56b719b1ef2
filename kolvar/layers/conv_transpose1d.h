#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Transposed one-dimensional convolution (the vocoders' upsampling), over a
// sequence [T x in_features]. No dilation, groups or output padding.
class ConvTranspose1D {
 public:
  // std::invalid_argument for a kernel or stride below 1 or negative padding.
  ConvTranspose1D(int in_features, int out_features, int kernel_size, int stride, int padding,
                  bool has_bias);

  // [L x out_features], L = stride (T - 1) + kernel - 2 padding.
  // std::invalid_argument when x has another width or L would be negative.
  Matrix forward(const Matrix& x) const;
  // prefix + "weight" [in, out, kernel], prefix + "bias" [out] when present.
  void load(io::ParameterDict& dict, std::string prefix);

 private:
  Matrix weight_;  // [in x out * kernel]; column o * kernel + k is channel o at tap k
  Vector bias_;
  bool has_bias_;
  int out_features_, kernel_size_, stride_, padding_;
};

}  // namespace tts::layers
