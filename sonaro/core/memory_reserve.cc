/*
 * Keeps one heap block behind a mutex: allocate() and release() may be called repeatedly and in
 * either order, since each does nothing when its work is already done.
 */
#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

memory_reserve_t::memory_reserve_t() { allocate(); }

memory_reserve_t& memory_reserve_t::instance() {
  static memory_reserve_t reserve;
  return reserve;
}

void memory_reserve_t::allocate() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!block_) block_.reset(new char[size]);
}

int memory_reserve_t::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  block_.reset();
  return 0;
}

bool memory_reserve_t::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return block_ != nullptr;
}

SONARO_PROFILE_END
}  // namespace sonaro
