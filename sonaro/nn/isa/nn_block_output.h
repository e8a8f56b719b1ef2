#pragma once
// The answers of a network's consecutive blocks gathered into the one matrix
// handed to the caller: rows (float_matrix_t) or this build's dense matrix.

#include <memory>

#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class block_output_t {
 public:
  // `expected_rows`: room made at the first rows, so that a stack answering
  // at most as many rows as it is given never regrows.
  block_output_t(bool as_rows, long expected_rows);
  // Throws sonaro::runtime_exception when `block` is not as wide as the
  // blocks before it.
  void append(const dense_matrix_t& block);
  // The gathered rows; the object is spent.
  std::shared_ptr<sonaro::matrix_t> take();

 private:
  std::shared_ptr<sonaro::float_matrix_t> rows_;
  std::shared_ptr<eigen_matrix_t> dense_;
  long expected_rows_ = 0;
  long count_ = 0;
  long cols_ = -1;  // unknown before the first block
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
