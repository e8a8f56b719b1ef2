/*
 * Pops the best merge candidate of a word, directly or after a random draw per candidate.
 */
#include "sonaro/lm/bpe/bpe_priority_queue.h"

#include <mutex>

#include "sonaro/core/text_constants.h"
#include "sonaro/core/profile.h"

namespace bpe {
SONARO_PROFILE_BEGIN

double dropout_queue_t::draw() {
  std::lock_guard<std::mutex> lock(sonaro::shared_random_mutex());
  return uniform_(sonaro::shared_random_generator());
}

bool stl_queue_t::pop(merge_event2_t& event) {
  if (heap_.empty()) return false;
  event = heap_.top();
  heap_.pop();
  return true;
}

bool dropout_queue_t::pop(merge_event2_t& event) {
  const auto restore = [this] {
    for (const auto& e : skipped_) heap_.push(e);
    skipped_.clear();
  };
  while (!heap_.empty()) {
    const merge_event2_t top = heap_.top();
    heap_.pop();
    // draw() lies in [0, 1): with skip_ at 0.1 a draw of 0.05 skips the candidate and 0.1 keeps
    // it. If all are skipped, pop answers false although the heap is refilled.
    if (draw() >= skip_) {
      restore();
      event = top;
      return true;
    }
    skipped_.push_back(top);
  }
  restore();
  return false;
}

SONARO_PROFILE_END
}  // namespace bpe
