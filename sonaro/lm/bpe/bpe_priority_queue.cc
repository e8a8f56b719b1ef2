#include "sonaro/lm/bpe/bpe_priority_queue.h"

namespace bpe {
namespace {
std::mt19937 g_dropout_random;  // default seed 5489, made when the library starts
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
    if (uniform_(g_dropout_random) >= skip_) {
      restore();
      event = top;
      return true;
    }
    skipped_.push_back(top);
  }
  restore();
  return false;
}

}  // namespace bpe
