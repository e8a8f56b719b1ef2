/*
 * Stacks matrices row by row, either as a list of row vectors or in one dense matrix that grows
 * ahead of need; the constructor sets one of two pointers and that choice holds throughout. The
 * first block fixes the width, append() copies, and take() cuts off unused dense rows and moves
 * the result out, so nothing can be appended afterwards.
 */
#include "sonaro/nn/isa/nn_block_output.h"

#include <algorithm>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

block_output_t::block_output_t(bool as_rows, long expected_rows) : expected_rows_(expected_rows) {
  if (as_rows) {
    rows_ = std::make_shared<sonaro::float_matrix_t>();
    rows_->data.reserve(static_cast<size_t>(expected_rows));
  } else {
    dense_ = std::make_shared<eigen_matrix_t>();
  }
}

void block_output_t::append(const dense_matrix_t& block) {
  if (cols_ < 0) cols_ = block.cols();
  if (block.cols() != cols_)
    throw sonaro::runtime_exception("dnet_t: a block answered " + std::to_string(block.cols()) +
                                    " columns, the blocks before it " + std::to_string(cols_));
  const long n = block.rows();
  // Leaves after the width check, so an empty block still fixes the width.
  if (n == 0) return;
  if (rows_) {
    for (long r = 0; r < n; ++r) rows_->data.emplace_back(block.row(r).data(), block.row(r).data() + cols_);
  } else {
    // With 100 rows expected, a block of 60 makes room for 100 and a second one for 200.
    dense_matrix_t& data = dense_->data;
    // Row-major: growing keeps the rows in place (a reallocation, no copy by hand).
    if (count_ + n > data.rows())
      data.conservativeResize(std::max({count_ + n, 2 * data.rows(), expected_rows_}), cols_);
    data.middleRows(count_, n) = block;
  }
  count_ += n;
}

std::shared_ptr<sonaro::matrix_t> block_output_t::take() {
  if (rows_) return std::move(rows_);
  dense_->data.conservativeResize(count_, std::max(cols_, 0L));
  return std::move(dense_);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
