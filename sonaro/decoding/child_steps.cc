#include "sonaro/decoding/child_steps.h"

#include <algorithm>
#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void child_steps_t::next_stamp() {
  if (++stamp_ == 0) {
    // Every stamp was used: old marks could look current again.
    std::fill(slots_.begin(), slots_.end(), slot_t{});
    stamp_ = 1;
  }
}

void child_steps_t::begin_row() {
  spans_.clear();
  used_ = 0;
  next_stamp();
}

void child_steps_t::place(int32_t span) {
  const span_t& s = spans_[static_cast<size_t>(span)];
  const size_t mask = slots_.size() - 1;
  size_t h = home(s.entry, s.node);
  while (slots_[h].stamp == stamp_) h = (h + 1) & mask;
  slots_[h] = {stamp_, s.node, s.entry, span};
}

child_steps_t::span_t& child_steps_t::add(int entry, int node, int count) {
  spans_.push_back({static_cast<int32_t>(used_), count, 0.0f, entry, node});
  used_ += static_cast<size_t>(count);
  // Grown only past the largest row: every step is written before it is read.
  if (values_.size() < used_) values_.resize(used_);
  const auto last = static_cast<int32_t>(spans_.size() - 1);
  if (2 * spans_.size() > slots_.size()) {
    // At most half full, for short probe runs.
    const size_t size = std::max<size_t>(64, 2 * slots_.size());
    slots_.assign(size, slot_t{});
    shift_ = 64 - std::countr_zero(size);
    stamp_ = 1;
    for (int32_t i = 0; i <= last; ++i) place(i);
  } else {
    place(last);
  }
  return spans_.back();
}

SONARO_PROFILE_END
}  // namespace sonaro
