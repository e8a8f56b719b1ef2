/*
 * Centres each row, divides it by its deviation, then applies the learned scale and optional shift
 * per column.
 */
#include "kolvar/layers/layer_norm.h"

namespace tts::layers {

LayerNorm::LayerNorm(int size, float eps, bool has_bias)
    : weight_(checked_size(size)), bias_(has_bias ? size : 0), has_bias_(has_bias), eps_(eps) {}

Matrix LayerNorm::forward(const Matrix& x) const {
  if (x.cols() != weight_.size()) throw std::invalid_argument("Input is invalid.");
  const float size = static_cast<float>(x.cols());
  Matrix centred = x.colwise() - x.rowwise().sum() / size;
  // With a positive eps, a constant row divides zero by a nonzero root and stays zero. For the row
  // 1, 3 the mean is 2 and the variance (1 + 1) / 2 = 1.
  const Vector deviation = ((centred.array().square().rowwise().sum() / size) + eps_).sqrt();
  Matrix y = (centred.array().colwise() / deviation.array()).rowwise() * weight_.transpose().array();
  if (has_bias_) y.rowwise() += bias_.transpose();
  return y;
}

void LayerNorm::load(io::ParameterDict& dict, std::string prefix) {
  io::load_vector(dict.get(prefix + "weight"), target(weight_));
  if (has_bias_) io::load_vector(dict.get(prefix + "bias"), target(bias_));
}

}  // namespace tts::layers
