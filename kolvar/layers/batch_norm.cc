/*
 * Normalises each column with its stored mean and variance, then scales and shifts it. The
 * constructor only sizes the vectors and load fills them, so load must come before forward, which
 * changes no member.
 */
#include "kolvar/layers/batch_norm.h"

namespace tts::layers {

BatchNorm::BatchNorm(int num_features, float eps)
    : weight_(checked_size(num_features)),
      bias_(num_features),
      running_mean_(num_features),
      running_var_(num_features),
      eps_(eps) {}

Matrix BatchNorm::forward(const Matrix& x) const {
  // The width comes from the model's wiring; a wrong one would read past the statistics.
  if (x.cols() != weight_.size()) throw std::invalid_argument("Input is invalid.");
  // eps_ goes in before the root, so with a positive eps_ a column of zero variance is divided by
  // sqrt(eps_) and not by zero.
  const Eigen::Array<float, 1, Eigen::Dynamic> deviation = (running_var_.array() + eps_).sqrt().transpose();
  Matrix y = ((x.rowwise() - running_mean_.transpose()).array().rowwise() / deviation).rowwise() *
             weight_.transpose().array();
  y.rowwise() += bias_.transpose();
  return y;
}

void BatchNorm::load(io::ParameterDict& dict, std::string prefix) {
  io::load_vector(dict.get(prefix + "weight"), target(weight_));
  io::load_vector(dict.get(prefix + "bias"), target(bias_));
  io::load_vector(dict.get(prefix + "running_mean"), target(running_mean_));
  io::load_vector(dict.get(prefix + "running_var"), target(running_var_));
  dict.mark_used(prefix + "num_batches_tracked");
}

}  // namespace tts::layers
