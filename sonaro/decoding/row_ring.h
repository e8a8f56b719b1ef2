#pragma once
// The last rows of score a stream decoder keeps for a language-model
// change, oldest first. Each row is copied into storage kept from the rows
// before it, so once the ring is full a stream costs no allocation per row.
// One per decoder, not thread-safe.

#include <cstddef>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class row_ring_t {
 public:
  // Appends a copy of `row`, then drops the oldest rows while more than
  // `limit` are held (a limit below one holds none). Answers how many it
  // dropped.
  int push(const std::vector<float>& row, int limit);
  // Drops the oldest row; the ring must hold one.
  void pop_front() {
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  // Holds no row; the storage stays for the next ones.
  void clear() {
    head_ = 0;
    count_ = 0;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The i-th oldest row, i below size().
  const std::vector<float>& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }

 private:
  std::vector<std::vector<float>> slots_;
  size_t head_ = 0;   // the oldest row's slot
  size_t count_ = 0;  // rows held
};

SONARO_PROFILE_END
}  // namespace sonaro
