#pragma once
// The dense matrix a network hands its caller. The last layer's answer moves
// into it by a swap, not a copy, and the matrix handed on last time is taken
// again once the caller has let it go: a network whose caller drops each
// result before the next pass neither copies nor allocates its output.

#include <memory>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class dense_result_t {
 public:
  // Before a pass: when the caller has let the last result go, its buffer
  // goes back to the layer that answered it, so that pass after pass the
  // layer writes the same, warm pages.
  void reclaim();
  // `answered`: what `layer` answered as the pass's last step. A layer that
  // cannot give its answer away leaves a copy of it in the result.
  std::shared_ptr<eigen_matrix_t> hand_on(const std::shared_ptr<nn_arch_forward_layer_t>& layer,
                                          const dense_matrix_t& answered);

 private:
  // Whether only this object holds last_ (then nobody reads it any more).
  bool last_released() const;

  std::shared_ptr<eigen_matrix_t> last_;
  // The layer whose answer last_ took, and that answer's matrix in it.
  std::weak_ptr<nn_arch_forward_layer_t> from_;
  const dense_matrix_t* from_answer_ = nullptr;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
