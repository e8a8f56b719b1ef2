#pragma once
// Rows appended at the back and dropped from the front, held in one buffer so
// that any run of held rows is one contiguous block that matrix products can
// read in place. The buffer grows only when the held rows and an append do
// not fit in it; otherwise the held rows slide to its front, so a stream that
// keeps a bounded number of rows stops allocating (amortised O(cols) per row).

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class row_queue_t {
 public:
  // Forgets the rows; the next rows have `cols` values.
  void reset(long cols);
  long rows() const { return count_; }
  long cols() const { return buffer_.cols(); }

  // Makes room for n more rows at the back and answers them, to be filled
  // before the next call that changes the queue.
  Eigen::Block<dense_matrix_t> append(long n);
  // Rows first .. first + n - 1 of the held rows; valid until the next change.
  Eigen::Block<const dense_matrix_t> block(long first, long n) const {
    return Eigen::Block<const dense_matrix_t>(buffer_, first_ + first, 0, n, buffer_.cols());
  }
  // Drops min(n, rows()) rows from the front.
  void drop_front(long n);
  // Keeps only the last n rows (all when fewer are held).
  void keep_last(long n);

 private:
  dense_matrix_t buffer_;
  long first_ = 0;  // buffer row of the first held row
  long count_ = 0;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
