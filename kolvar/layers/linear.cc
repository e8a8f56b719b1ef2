/*
 * Applies a learned affine map to each row of the input, with the weight kept transposed so that
 * the product needs no transpose.
 */
#include "kolvar/layers/linear.h"

#include "kolvar/layers/product.h"

namespace tts::layers {

Linear::Linear(int in_features, int out_features, bool has_bias)
    : weight_(checked_size(in_features, out_features), checked_size(out_features)),
      bias_(has_bias ? out_features : 0),
      has_bias_(has_bias) {}

Matrix Linear::forward(const Matrix& x) const {
  if (x.cols() != weight_.rows()) throw std::invalid_argument("Invalid number of rows");
  Matrix y(x.rows(), weight_.cols());
  // The false flag makes the product overwrite y, whose entries are still uninitialised here.
  multiply(view_mut(y), view(x), view(weight_), false);
  if (has_bias_) y.rowwise() += bias_.transpose();
  return y;
}

void Linear::load(io::ParameterDict& dict, std::string prefix) {
  io::load_matrix_transposed(dict.get(prefix + "weight"), target(weight_));
  if (has_bias_) io::load_vector(dict.get(prefix + "bias"), target(bias_));
}

}  // namespace tts::layers
