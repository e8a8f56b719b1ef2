#pragma once
// The sinusoidal table of relative positions shared by the attention layers
// of one network.

#include <memory>

#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// The most keys of the table a network's first attention layer builds
// (n = 5000: 9999 rows); fewer when its contexts reach less far.
constexpr long kRelPosTableKeys = 5000;

// 2n - 1 rows of d (even) columns; row r stands for the relative position
// p = (n - 1) - r and holds sin(p * w_k), cos(p * w_k) in columns 2k, 2k + 1,
// with w_k = exp(2k * (-ln(10000) / d)), in single precision.
// Cost: O(n * d) sines and cosines.
std::shared_ptr<dnet_matrix_t> build_rel_pos_table(long n, long d);

// The largest |p| a table holds: (rows - 1) / 2.
inline long rel_pos_reach(const dnet_matrix_t& table) { return (table.data.rows() - 1) / 2; }

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
