#pragma once
// The build's dense matrix as a sonaro::matrix_t (kind MATRIX_DENSE).

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/nn/nn_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class eigen_matrix_t : public sonaro::matrix_t {
 public:
  int rows() const override;
  int cols() const override;
  int kind() const override;

  dense_matrix_t data;
};

// A network's table shared by its layers (built by the first layer that needs
// one, e.g. a positional encoding). A table is never written once it has been
// handed to a network or another layer: a layer that needs a larger one builds
// a new table and replaces the network's pointer, so holders of the old one,
// on any thread, keep reading valid storage.
struct dnet_matrix_t {
  dense_matrix_t data;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
