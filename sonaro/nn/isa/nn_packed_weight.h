#pragma once
// A K x N weight kept, besides its plain form, in the order the panel kernel
// reads it: panels of kPackedPanel output columns, each K rows of kPackedPanel
// values (the last panel zero-padded). Packed once when a layer loads, so a
// product of any number of frames reads the weight in place and never repacks it.

#include <vector>

#include "sonaro/core/eigen_checked_resize.h"

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class packed_weight_t {
 public:
  // Copies `weight` (K x N) into panels; an empty weight packs to nothing.
  void pack(const dense_matrix_t& weight);
  long rows() const { return rows_; }
  long cols() const { return cols_; }

  // out row r += in row r * weight for r < count. Rows of `in` are K values
  // `in_stride` apart, rows of `out` N values `out_stride` apart.
  void multiply_add(const float* in, long in_stride, long count, float* out, long out_stride) const;
  // out row r = from + in row r * weight for r < count, `from` N values: the
  // same sums as setting every row to `from` first and adding, without that pass.
  void multiply_from(const float* in, long in_stride, long count, const float* from, float* out,
                     long out_stride) const;

 private:
  void run(const float* in, long in_stride, long count, const float* from, float* out, long out_stride) const;

  std::vector<float, Eigen::aligned_allocator<float>> panels_;
  long rows_ = 0;
  long cols_ = 0;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
