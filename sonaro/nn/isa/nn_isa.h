#pragma once
// Included by the sources that are compiled once per instruction-set level.
// SONARO_NN_ISA names the level's namespace (SSE2, AVX, AVX2); every class of
// these sources lives there, so the three builds never share a name.

#include "sonaro/core/eigen_checked_resize.h"

#include <Eigen/Dense>
#include "sonaro/core/profile.h"

#ifndef SONARO_NN_ISA
#error "SONARO_NN_ISA must name the instruction-set namespace (SSE2, AVX or AVX2)"
#endif

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// Row-major, one row per frame, so bias rows, activations and softmax run over
// contiguous memory.
using dense_matrix_t = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using dense_vector_t = Eigen::Matrix<float, 1, Eigen::Dynamic>;

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
