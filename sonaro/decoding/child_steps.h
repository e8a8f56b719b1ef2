#pragma once
// The subword steps below a tree node for one network row: per child,
// weight * lm_scale + the row's score of its symbol, with the best of them.
// A crowded frame expands the same few nodes from many LM states; holding
// their steps lets every token after the first scan a short run of floats,
// and skip the node outright when even its best step cannot reach the floor.
//
// Cost: one probe of a small open-addressing table per lookup. Tables and
// step storage keep the capacity of the largest row seen, so a steady
// stream of rows allocates nothing. One per decoder, not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class child_steps_t {
 public:
  struct span_t {
    int32_t offset = 0;  // first step in steps()
    int32_t count = 0;
    float best = 0.0f;   // largest step that is not NaN; -inf when none
    int32_t entry = 0;
    int32_t node = 0;
  };

  // Forgets every node's steps: the next row scores them anew.
  void begin_row();

  // The node's steps of this row, or null when not made yet.
  const span_t* find(int entry, int node) const {
    if (spans_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t h = home(entry, node);; h = (h + 1) & mask) {
      const slot_t& s = slots_[h];
      if (s.stamp != stamp_) return nullptr;
      if (s.node == node && s.entry == entry) return &spans_[static_cast<size_t>(s.span)];
    }
  }

  // Room for the `count` steps of a node find() does not hold; write them
  // through steps(), then set the span's best. Invalidates earlier
  // pointers from steps() and find().
  span_t& add(int entry, int node, int count);

  const float* steps(const span_t& s) const { return values_.data() + s.offset; }
  float* steps(const span_t& s) { return values_.data() + s.offset; }

 private:
  struct slot_t {
    uint32_t stamp = 0;  // in use this row when equal to stamp_
    int32_t node = 0;
    int32_t entry = 0;
    int32_t span = 0;
  };
  size_t home(int entry, int node) const {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(entry)) << 32) | static_cast<uint32_t>(node);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // Enters spans_[span] into the table.
  void place(int32_t span);
  void next_stamp();

  std::vector<slot_t> slots_;
  std::vector<span_t> spans_;
  std::vector<float> values_;
  size_t used_ = 0;  // of values_, this row
  int shift_ = 64;
  uint32_t stamp_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
