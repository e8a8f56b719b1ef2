/*
 * Reads blocks of rows from either of two matrix kinds through one interface. The constructor
 * finds the kind once and checks the row lengths up front, so copy does not test them again. It
 * keeps pointers to the caller's matrix, which must outlive it.
 */
#include "sonaro/nn/isa/nn_input_rows.h"

#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

const sonaro::matrix_t* input_rows_t::readable(const sonaro::matrix_t* m) {
  if (dynamic_cast<const sonaro::float_matrix_t*>(m) || dynamic_cast<const eigen_matrix_t*>(m)) return m;
  return nullptr;
}

input_rows_t::input_rows_t(const sonaro::matrix_t& m)
    : row_matrix_(dynamic_cast<const sonaro::float_matrix_t*>(&m)),
      dense_(dynamic_cast<const eigen_matrix_t*>(&m)),
      rows_count_(m.rows()),
      cols_(m.cols()) {
  if (!row_matrix_) return;
  sonaro::check_dense_size(rows_count_, cols_);
  const auto& rows = row_matrix_->data;
  // Only shorter rows are refused; values past cols_ in a longer row are ignored by copy.
  for (long r = 0; r < rows_count_; ++r)
    if (static_cast<long>(rows[r].size()) < cols_)
      throw sonaro::runtime_exception("dnet_t: row " + std::to_string(r) + " has " + std::to_string(rows[r].size()) +
                                      " values, the first has " + std::to_string(cols_));
}

void input_rows_t::copy(long first, long n, dense_matrix_t& into) const {
  into.resize(n, cols_);
  if (dense_) {
    into = dense_->data.middleRows(first, n);
    return;
  }
  for (long r = 0; r < n; ++r) into.row(r) = Eigen::Map<const dense_vector_t>(row_matrix_->data[first + r].data(), cols_);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
