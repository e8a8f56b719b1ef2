#pragma once
// A network's input of either kind (rows or this build's dense matrix), read
// a block of rows at a time, so that a long input needs no dense copy of its
// own.

#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class input_rows_t {
 public:
  // Null when `m` is of neither kind.
  static const sonaro::matrix_t* readable(const sonaro::matrix_t* m);
  // `m` is readable; throws sonaro::runtime_exception for a row shorter than
  // the first, before anything is read.
  explicit input_rows_t(const sonaro::matrix_t& m);
  long rows() const { return rows_count_; }
  long cols() const { return cols_; }
  // into = rows first .. first + n - 1, the first cols() values of each.
  void copy(long first, long n, dense_matrix_t& into) const;

 private:
  const sonaro::float_matrix_t* row_matrix_ = nullptr;
  const eigen_matrix_t* dense_ = nullptr;
  long rows_count_ = 0;
  long cols_ = 0;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
