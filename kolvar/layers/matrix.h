#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "sonaro/core/eigen_checked_resize.h"

#include "kolvar/io/tensor_binders.h"

namespace tts::layers {

// Sequences are [T x features]: one row per time step, column-major.
using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>;
using Vector = Eigen::Matrix<float, Eigen::Dynamic, 1>;
using IntVector = Eigen::Matrix<int32_t, Eigen::Dynamic, 1>;

inline io::MatrixTarget target(Matrix& m) { return {m.data(), m.rows(), m.cols()}; }
inline io::VectorTarget target(Vector& v) { return {v.data(), v.size()}; }

// Layer sizes come from model configurations; the matrices keep int-sized
// dimensions, so anything negative or with more than INT_MAX elements is
// refused before it reaches the allocator.
inline int64_t checked_size(int64_t a, int64_t b = 1) {
  int64_t product;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product) ||
      product > std::numeric_limits<int>::max()) {
    // The model loaders name the setting; this is the last line of defence.
    throw std::invalid_argument("Layer size out of range: " + std::to_string(a) + " x " + std::to_string(b) +
                                " values.");
  }
  return a;
}

}  // namespace tts::layers
