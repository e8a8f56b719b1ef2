#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers {

// One-dimensional convolution along time with stride, zero padding, dilation
// and channel groups, over a sequence [T x in_features].
class Conv1D {
 public:
  // std::invalid_argument when a count is not divisible by groups (in_features
  // checked first) or a size is out of range (kernel, stride, dilation and
  // groups at least 1, padding at least 0).
  Conv1D(int in_features, int out_features, int kernel_size, int stride, int padding, int dilation,
         bool has_bias, int groups);

  // [L x out_features], L = floor((T + 2 padding - dilation (kernel - 1) - 1) / stride) + 1.
  // std::invalid_argument when x has another width or L would be negative.
  // Memory: with unit stride, a zero-padded copy of the input; otherwise at
  // most 128 unfolded frames at a time; either in a buffer of the calling
  // thread's that later calls reuse.
  Matrix forward(const Matrix& x) const;
  // y += forward(x), with y [L x out_features] (else std::invalid_argument).
  // With unit stride and one group the products add straight into y.
  void forward_add(const Matrix& x, Matrix& y) const;
  // prefix + "weight" [out, in / groups, kernel], prefix + "bias" [out] when present.
  void load(io::ParameterDict& dict, std::string prefix);

 private:
  Eigen::Index output_frames(const Matrix& x) const;
  void forward_group(const Matrix& x, int group, Matrix& y) const;
  void forward_group_by_taps(const Eigen::Ref<const Matrix>& input, const Eigen::Ref<const Matrix>& weight,
                             Eigen::Ref<Matrix> y, bool accumulate) const;
  void forward_depthwise(const Matrix& x, Matrix& y) const;

  // [in / groups * kernel x out]; row k * in / groups + c holds group channel c at tap k.
  Matrix weight_;
  Vector bias_;
  bool has_bias_;
  int out_features_, kernel_size_, stride_, padding_, dilation_, groups_;
};

}  // namespace tts::layers
