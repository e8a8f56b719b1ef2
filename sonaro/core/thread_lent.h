#pragma once
// Storage that a thread lends to each of its calls in turn, so that what one
// call built serves the next as a starting point: a call made while the
// thread's storage is in use (from inside a callback) gets its own, fresh.

#include <optional>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

template <typename T>
class thread_lent_t {
 public:
  thread_lent_t() : outer_(!in_use()) { in_use() = true; }
  ~thread_lent_t() {
    if (outer_) in_use() = false;
  }
  thread_lent_t(const thread_lent_t&) = delete;
  thread_lent_t& operator=(const thread_lent_t&) = delete;

  T& get() { return outer_ ? kept() : own_.emplace(); }

 private:
  static T& kept() {
    thread_local T value;
    return value;
  }
  static bool& in_use() {
    thread_local bool lent = false;
    return lent;
  }

  bool outer_;
  std::optional<T> own_;
};

SONARO_PROFILE_END
}  // namespace sonaro
