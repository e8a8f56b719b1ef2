#include "sonaro/nn/isa/nn_dense_result.h"

#include <atomic>

#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

bool dense_result_t::last_released() const {
  if (!last_ || last_.use_count() != 1) return false;
  // The caller's last reference went with a release: its reads of the old
  // result come before a pass overwrites the buffer.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

void dense_result_t::reclaim() {
  const auto layer = from_.lock();
  if (!layer || !last_released()) return;
  layer->swap_answer(*from_answer_, last_->data);
  from_.reset();
}

std::shared_ptr<eigen_matrix_t> dense_result_t::hand_on(const std::shared_ptr<nn_arch_forward_layer_t>& layer,
                                                        const dense_matrix_t& answered) {
  if (!last_released()) last_ = std::make_shared<eigen_matrix_t>();  // a held one is never written again
  from_.reset();
  if (layer->swap_answer(answered, last_->data)) {
    from_ = layer;
    from_answer_ = &answered;
  } else {
    last_->data = answered;
  }
  return last_;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
