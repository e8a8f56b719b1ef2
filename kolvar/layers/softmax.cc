/*
 * Both overloads shift by the largest entry, exponentiate, then divide by the sum.
 */
#include "kolvar/layers/softmax.h"

namespace tts::layers {

Matrix softmax(const Matrix& x, int dim) {
  if (dim != 0 && dim != 1) throw std::invalid_argument("dim must be either 0 (column-wise) or 1 (row-wise)");
  Matrix y;
  // Subtracting the maximum keeps exp from overflowing.
  if (dim == 1) {
    // The row [0, ln 3] becomes [1/3, 1], sums to 4/3 and ends as [0.25, 0.75].
    y = (x.colwise() - x.rowwise().maxCoeff()).array().exp();
    y.array().colwise() /= y.rowwise().sum().array();
  } else {
    y = (x.rowwise() - x.colwise().maxCoeff()).array().exp();
    y.array().rowwise() /= y.colwise().sum().array();
  }
  return y;
}

Vector softmax(const Vector& x) {
  Vector y = (x.array() - x.maxCoeff()).exp();
  y /= y.sum();
  return y;
}

}  // namespace tts::layers
