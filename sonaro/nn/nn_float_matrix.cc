/*
 * Derives the dimensions from the stored rows on each call, so they stay right after data is moved
 * in or out.
 */
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

matrix_t::~matrix_t() = default;

int float_matrix_t::rows() const { return static_cast<int>(data.size()); }

int float_matrix_t::cols() const { return data.empty() ? 0 : static_cast<int>(data.front().size()); }

int float_matrix_t::kind() const { return MATRIX_ROWS; }

SONARO_PROFILE_END
}  // namespace sonaro
