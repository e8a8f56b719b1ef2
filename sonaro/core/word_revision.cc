/*
 * Draws stamps from one atomic counter shared by the whole process.
 */
#include "sonaro/core/word_revision.h"

#include <atomic>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

uint64_t word_revision_t::next_stamp() {
  static std::atomic<uint64_t> stamps{0};
  // fetch_add returns the old value, so adding 1 makes the first stamp 1 and keeps 0 for unknown.
  return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

SONARO_PROFILE_END
}  // namespace sonaro
