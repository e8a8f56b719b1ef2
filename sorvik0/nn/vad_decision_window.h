#pragma once
// The decision window of the legacy voice activity processor: the last W
// per-frame decisions (1 voice, 0 no voice) and their sum. A refill to W
// decisions of voice is held as a count, so a long window costs memory only
// for the decisions actually pushed, and the sum is kept as they come and go.

#include <cstdint>
#include <deque>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class vad_decision_window_t {
 public:
  // `capacity` decisions of voice; a capacity below 1 empties the window.
  void refill(int32_t capacity);
  // Appends one decision and drops the oldest while more than the capacity
  // are held. O(1) amortised.
  void push(bool voice);
  void clear();

  int32_t capacity() const { return capacity_; }
  int64_t size() const { return refilled_ + static_cast<int64_t>(pushed_.size()); }
  int64_t sum() const { return refilled_ + pushed_sum_; }

 private:
  int32_t capacity_ = 0;
  int64_t refilled_ = 0;  // oldest decisions: voice from the last refill
  std::deque<int8_t> pushed_;
  int64_t pushed_sum_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
