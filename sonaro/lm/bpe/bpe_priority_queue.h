#pragma once
// Merge candidates of one word, smallest (rule priority, position) first.
// stl_queue_t is the plain min-heap; dropout_queue_t skips each candidate it
// would hand out with a fixed probability (BPE-dropout), drawing from the
// engine's shared generator (sonaro/core/text_constants.h: MT19937 from seed
// 5489), one draw at a time under that generator's mutex.

#include <cstdint>
#include <queue>
#include <random>
#include <vector>
#include "sonaro/core/profile.h"

namespace bpe {
SONARO_PROFILE_BEGIN

struct merge_event2_t {
  int32_t priority;  // the rule's position in the model file
  int32_t pos;       // position of the left item in the word's working list
  bool operator>(const merge_event2_t& o) const {
    return priority != o.priority ? priority > o.priority : pos > o.pos;
  }
};

template <typename E>
class base_priority_queue_t {
 public:
  virtual void push(const E& event) = 0;
  // False when nothing is left.
  virtual bool pop(E& event) = 0;
  virtual ~base_priority_queue_t() = default;
};

using min_heap_t = std::priority_queue<merge_event2_t, std::vector<merge_event2_t>, std::greater<merge_event2_t>>;

class stl_queue_t : public base_priority_queue_t<merge_event2_t> {
 public:
  void push(const merge_event2_t& event) override { heap_.push(event); }
  bool pop(merge_event2_t& event) override;

 private:
  min_heap_t heap_;
};

class dropout_queue_t : public base_priority_queue_t<merge_event2_t> {
 public:
  explicit dropout_queue_t(double skip_probability) : skip_(skip_probability), uniform_(0.0, 1.0) {}
  void push(const merge_event2_t& event) override { heap_.push(event); }
  // Each candidate survives with probability 1 - p; skipped ones return to
  // the heap once one survives or the heap runs empty (then false).
  bool pop(merge_event2_t& event) override;

 private:
  double draw();

  double skip_;
  std::uniform_real_distribution<double> uniform_;
  min_heap_t heap_;
  std::vector<merge_event2_t> skipped_;
};

SONARO_PROFILE_END
}  // namespace bpe
