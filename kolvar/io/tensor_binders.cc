/*
 * Copies weights into matrices and vectors that a layer has already allocated. Each loader checks
 * the rank, then the shape and the real data length, and only then writes, which is what leaves a
 * refused target untouched. The copy is either a plain memcpy, where the tensor's order already
 * equals the target's column-major order, or an element-by-element reordering.
 */
#include "kolvar/io/tensor_binders.h"

#include <cstring>
#include <string>

#include "kolvar/io/tts_exception.h"

namespace tts::io {
namespace {

// Must run before any shape[i] is read, since the loaders index the shape without further checks.
void require_rank(const Tensor& tensor, size_t rank) {
  if (tensor.shape.size() != rank) throw TTSException("Invalid number of ndims in tensor.");
}

// A tensor made by hand could disagree with its own shape; reading it would
// then run past its data.
bool data_matches(const Tensor& tensor, int64_t elements) {
  return tensor.data.size() == static_cast<uint64_t>(elements);
}

std::string mismatch(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return "Tensor shape mismatch [" + std::to_string(a0) + "," + std::to_string(a1) + "] != [" +
         std::to_string(b0) + "," + std::to_string(b1) + "].";
}

// Row-major [rows x cols] data into a column-major target of the same shape.
void copy_row_major(const float* src, MatrixTarget target) {
  // For a 2 x 3 target, element (1, 0) is src[3] and lands in data[1]. With no rows or columns the
  // loops do nothing, so callers need no test for empty data.
  for (int64_t i = 0; i < target.rows; ++i) {
    for (int64_t j = 0; j < target.cols; ++j) target.data[j * target.rows + i] = src[i * target.cols + j];
  }
}

// Callers skip empty targets, as memcpy requires valid pointers even for zero bytes.
void copy_flat(const float* src, MatrixTarget target) {
  // Row-major [cols x rows] data is already the column-major [rows x cols] order.
  std::memcpy(target.data, src, static_cast<size_t>(target.rows * target.cols) * sizeof(float));
}

// True when the two inner dimensions multiply to `expected`: 2 and 3 match 6. A product that
// overflows counts as a mismatch.
bool conv_inner_matches(const Tensor& tensor, int64_t expected) {
  int64_t product;
  return !__builtin_mul_overflow(tensor.shape[1], tensor.shape[2], &product) && product == expected;
}

}  // namespace

void load_vector(const Tensor& tensor, VectorTarget target) {
  require_rank(tensor, 1);
  const int64_t d0 = tensor.shape[0];
  if (d0 != target.size || !data_matches(tensor, d0)) {
    throw TTSException("Tensor shape mismatch [" + std::to_string(d0) + "] != [" +
                       std::to_string(target.size) + "].");
  }
  if (d0 > 0) std::memcpy(target.data, tensor.data.data(), static_cast<size_t>(d0) * sizeof(float));
}

void load_matrix(const Tensor& tensor, MatrixTarget target) {
  require_rank(tensor, 2);
  const int64_t d0 = tensor.shape[0], d1 = tensor.shape[1];
  // The dimensions are compared first, so d0 * d1 is only computed once it equals the target's own
  // size.
  if (d0 != target.rows || d1 != target.cols || !data_matches(tensor, d0 * d1)) {
    throw TTSException(mismatch(d0, d1, target.rows, target.cols));
  }
  copy_row_major(tensor.data.data(), target);
}

void load_matrix_transposed(const Tensor& tensor, MatrixTarget target) {
  require_rank(tensor, 2);
  const int64_t d0 = tensor.shape[0], d1 = tensor.shape[1];
  if (d1 != target.rows || d0 != target.cols || !data_matches(tensor, d0 * d1)) {
    // The tensor's dimensions are swapped to the target's order: a [3,5] tensor for a 5 x 4 target
    // reads "[5,3] != [5,4]".
    throw TTSException(mismatch(d1, d0, target.rows, target.cols));
  }
  if (d0 * d1 > 0) copy_flat(tensor.data.data(), target);
}

void load_conv_weight(const Tensor& tensor, MatrixTarget target) {
  require_rank(tensor, 3);
  if (tensor.shape[0] != target.cols || !conv_inner_matches(tensor, target.rows) ||
      !data_matches(tensor, target.rows * target.cols)) {
    throw TTSException("Tensor shape mismatch.");
  }
  // Each output channel's kernel is one contiguous run in both layouts.
  if (target.rows * target.cols > 0) copy_flat(tensor.data.data(), target);
}

void load_conv_transpose_weight(const Tensor& tensor, MatrixTarget target) {
  require_rank(tensor, 3);
  if (tensor.shape[0] != target.rows || !conv_inner_matches(tensor, target.cols) ||
      !data_matches(tensor, target.rows * target.cols)) {
    throw TTSException("Tensor shape mismatch.");
  }
  // Each target row is one a * b block. With shape [4,2,3], T[1][1][2] is src[11] and becomes M(1,
  // 5), data[21].
  copy_row_major(tensor.data.data(), target);
}

}  // namespace tts::io
