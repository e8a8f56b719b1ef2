#pragma once

#include <cstdint>

#include "kolvar/io/tensor.h"

namespace tts::io {

// A layer's already-sized parameter, seen without its matrix library: `data`
// holds rows x cols floats in column-major order.
struct MatrixTarget {
  float* data;
  int64_t rows;
  int64_t cols;
};

struct VectorTarget {
  float* data;
  int64_t size;
};

// Copy a tensor into a target of fixed shape. Shapes are compared exactly;
// on a mismatch TTSException ("Invalid number of ndims in tensor." or a
// "Tensor shape mismatch" text) is thrown and the target is left unchanged.
//   load_vector                 [n]       -> v[i] = T[i]
//   load_matrix                 [r, c]    -> M(i, j) = T[i][j]
//   load_matrix_transposed      [c, r]    -> M(i, j) = T[j][i]
//   load_conv_weight            [c, a, b] -> M(x, o) = T[o][x / b][x % b], a * b = r
//   load_conv_transpose_weight  [r, a, b] -> M(i, y) = T[i][y / b][y % b], a * b = c
void load_vector(const Tensor& tensor, VectorTarget target);
void load_matrix(const Tensor& tensor, MatrixTarget target);
void load_matrix_transposed(const Tensor& tensor, MatrixTarget target);
void load_conv_weight(const Tensor& tensor, MatrixTarget target);
void load_conv_transpose_weight(const Tensor& tensor, MatrixTarget target);

}  // namespace tts::io
