/*
 * Slides a window over voice decisions, starting full of voice after a refill and adjusting the
 * sum as entries leave.
 */
#include "sorvik0/nn/vad_decision_window.h"

#include <algorithm>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void vad_decision_window_t::refill(int32_t capacity) {
  capacity_ = std::max(capacity, 0);
  refilled_ = capacity_;
  pushed_.clear();
  pushed_sum_ = 0;
}

void vad_decision_window_t::clear() {
  refilled_ = 0;
  pushed_.clear();
  pushed_sum_ = 0;
}

void vad_decision_window_t::push(bool voice) {
  pushed_.push_back(voice ? 1 : 0);
  pushed_sum_ += voice ? 1 : 0;
  while (size() > capacity_) {
    // Refilled decisions predate pushed ones, so they leave first: after refill(4), push(false)
    // gives a sum of 3.
    if (refilled_ > 0) {
      --refilled_;
    } else {
      pushed_sum_ -= pushed_.front();
      pushed_.pop_front();
    }
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
