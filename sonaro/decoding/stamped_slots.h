#pragma once
// The slots of an open-addressing table of indices, emptied in O(1) at each
// use by a new stamp. The slots in use are a power-of-two prefix sized per
// use, so a table after a rare crowded use stays as small as the next use
// needs; storage keeps the largest capacity seen, so a steady stream of
// uses allocates nothing. Probing is the owner's; not thread-safe.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class stamped_slots_t {
 public:
  // Takes `count` slots (a power of two) in use, all empty.
  void reset(size_t count);

  size_t size() const { return used_; }
  size_t mask() const { return used_ - 1; }
  // A 64-bit hash's home slot.
  size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  bool taken(size_t h) const { return slots_[h].stamp == stamp_; }
  int32_t index(size_t h) const { return slots_[h].index; }
  void put(size_t h, int32_t index) { slots_[h] = {stamp_, index}; }

 private:
  struct slot_t {
    uint32_t stamp = 0;  // taken in this use when equal to stamp_
    int32_t index = 0;
  };

  std::vector<slot_t> slots_;
  size_t used_ = 0;
  int shift_ = 64;
  uint32_t stamp_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
