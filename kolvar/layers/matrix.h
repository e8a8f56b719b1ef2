#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <Eigen/Core>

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

// Eigen frees a matrix's storage before it allocates the new size, and keeps
// the freed pointer when that allocation fails, so the matrix's destructor
// frees it a second time. A matrix whose size changes is therefore built anew
// and swapped in, never resized in place.
template <typename Dense, typename Value>
void assign_resized(Dense& target, const Value& value) {
  if (target.rows() == value.rows() && target.cols() == value.cols()) {
    target = value;
    return;
  }
  Dense fresh = value;
  target.swap(fresh);
}

template <typename Dense>
void resize_storage(Dense& target, Eigen::Index rows, Eigen::Index cols) {
  if (target.rows() * target.cols() == rows * cols) {
    target.resize(rows, cols);
    return;
  }
  Dense fresh(rows, cols);
  target.swap(fresh);
}

}  // namespace tts::layers
