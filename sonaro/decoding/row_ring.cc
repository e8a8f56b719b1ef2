#include "sonaro/decoding/row_ring.h"

#include <algorithm>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

int row_ring_t::push(const std::vector<float>& row, int limit) {
  if (limit < 1) {
    const int dropped = static_cast<int>(count_) + 1;
    clear();
    return dropped;
  }
  const auto cap = static_cast<size_t>(limit);
  int dropped = 0;
  for (; count_ > cap; ++dropped) pop_front();  // a lower limit than before
  if (count_ == cap) {
    // Full: the oldest row makes room, and its slot is the one written.
    pop_front();
    ++dropped;
  } else if (count_ == slots_.size()) {
    // Every slot holds a row: grow, with the oldest first so the new slot
    // goes at the end.
    std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
    head_ = 0;
    slots_.emplace_back();
  }
  slots_[(head_ + count_) % slots_.size()].assign(row.begin(), row.end());
  ++count_;
  return dropped;
}

SONARO_PROFILE_END
}  // namespace sonaro
