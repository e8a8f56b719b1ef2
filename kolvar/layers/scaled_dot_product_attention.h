#pragma once

#include "kolvar/layers/matrix.h"

namespace tts::layers {

// Unmasked multi-head attention over projected sequences: q, k and v are
// [n x heads * d] (k and v with the same rows), head h owning columns
// [h d, h d + d). Each head computes softmax(Q_h K_h^T / sqrt(d)) V_h row by
// row; the heads' results sit side by side in the same columns.
// std::invalid_argument for mismatched shapes or a width not divisible by heads.
// Cost: O(n_q n_k d) per head, one [n_q x n_k] score matrix at a time.
Matrix scaled_dot_product_attention(const Matrix& q, const Matrix& k, const Matrix& v, int heads);

}  // namespace tts::layers
