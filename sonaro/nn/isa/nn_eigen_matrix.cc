/*
 * Answers the matrix_t shape queries from the Eigen storage itself, narrowed to int, so resizing
 * data changes them directly.
 */
#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

int eigen_matrix_t::rows() const { return static_cast<int>(data.rows()); }

int eigen_matrix_t::cols() const { return static_cast<int>(data.cols()); }

int eigen_matrix_t::kind() const { return sonaro::MATRIX_DENSE; }

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
