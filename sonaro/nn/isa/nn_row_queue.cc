/*
 * Keeps the held rows as a window of count_ rows starting at first_ in one row-major buffer:
 * appending extends its end, dropping advances its start, and values move only when an append
 * would run past the buffer's last row.
 */
#include "sonaro/nn/isa/nn_row_queue.h"

#include <algorithm>
#include <cstring>
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

void row_queue_t::reset(long cols) {
  if (buffer_.cols() != cols) buffer_.resize(0, cols);
  first_ = 0;
  count_ = 0;
}

Eigen::Block<dense_matrix_t> row_queue_t::append(long n) {
  const long cols = buffer_.cols();
  if (first_ + count_ + n > buffer_.rows()) {
    // With 16 buffer rows, first_ 10, count_ 4 and n 3, the append would end at 17, but 7 rows fit
    // in all: the four slide to row 0, by memmove since the two ranges can overlap.
    if (count_ + n <= buffer_.rows()) {
      if (count_ > 0) std::memmove(buffer_.data(), buffer_.data() + first_ * cols, sizeof(float) * count_ * cols);
    } else {
      // Twice the need, so that sliding happens at most once per that many rows.
      dense_matrix_t grown(std::max(2 * (count_ + n), 16L), cols);
      if (count_ > 0) grown.topRows(count_) = buffer_.middleRows(first_, count_);
      buffer_.swap(grown);
    }
    first_ = 0;
  }
  const long at = first_ + count_;
  count_ += n;
  return Eigen::Block<dense_matrix_t>(buffer_, at, 0, n, cols);
}

void row_queue_t::drop_front(long n) {
  n = std::clamp(n, 0L, count_);
  first_ += n;
  count_ -= n;
  if (count_ == 0) first_ = 0;
}

void row_queue_t::keep_last(long n) {
  if (n < count_) drop_front(count_ - std::max(n, 0L));
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
