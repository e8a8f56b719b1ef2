#include "sonaro/nn/isa/nn_dense_result.h"

#include <atomic>

#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::shared_ptr<eigen_matrix_t> dense_result_t::hand_on(nn_arch_forward_layer_t& layer,
                                                        const dense_matrix_t& answered) {
  if (last_ && last_.use_count() == 1) {
    // The caller's last reference went with a release: its reads of the old
    // result come before this pass overwrites the buffer.
    std::atomic_thread_fence(std::memory_order_acquire);
  } else {
    last_ = std::make_shared<eigen_matrix_t>();  // still held: never written again by this network
  }
  if (!layer.swap_answer(answered, last_->data)) last_->data = answered;
  return last_;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
