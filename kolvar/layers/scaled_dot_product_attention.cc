/*
 * Computes attention one head at a time, each on its own slice of columns, reusing a single score
 * matrix and filling the same columns of the result.
 */
#include "kolvar/layers/scaled_dot_product_attention.h"

#include <cmath>

#include "kolvar/layers/softmax.h"

namespace tts::layers {

Matrix scaled_dot_product_attention(const Matrix& q, const Matrix& k, const Matrix& v, int heads) {
  // Testing heads first keeps the remainder from dividing by zero.
  if (heads <= 0 || q.cols() % heads != 0 || k.cols() != q.cols() || v.cols() != q.cols() || k.rows() != v.rows()) {
    throw std::invalid_argument("Invalid attention input size");
  }
  const Eigen::Index d = q.cols() / heads;
  // The scale is rounded once to float, as the reference models do.
  const float scale = static_cast<float>(std::sqrt(static_cast<double>(d)));
  Matrix context(q.rows(), q.cols());
  Matrix scores(q.rows(), k.rows());
  for (int h = 0; h < heads; ++h) {
    const Eigen::Index c = h * d;
    // The destination overlaps neither factor, so noalias spares Eigen a temporary.
    scores.noalias() = q.middleCols(c, d) * k.middleCols(c, d).transpose();
    scores /= scale;
    context.middleCols(c, d).noalias() = softmax(scores, 1) * v.middleCols(c, d);
  }
  return context;
}

}  // namespace tts::layers
