#pragma once
// A matrix held as a vector of rows; the build-neutral kind that processors
// exchange with networks. cols() is the width of the first row (0 without rows).

#include <vector>

#include "sonaro/nn/nn_matrix.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class float_matrix_t : public matrix_t {
 public:
  int rows() const override;
  int cols() const override;
  int kind() const override;  // MATRIX_ROWS

  std::vector<std::vector<float>> data;
};

SONARO_PROFILE_END
}  // namespace sonaro
