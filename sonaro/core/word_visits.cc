#include "sonaro/core/word_visits.h"

#include <atomic>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {
std::atomic<uint64_t> visits{0};
}  // namespace

// Once per stage and hypothesis, not per word: the count costs nothing a
// word.
void count_word_visits(size_t words) {
  if (words != 0) visits.fetch_add(words, std::memory_order_relaxed);
}

uint64_t word_visits() { return visits.load(std::memory_order_relaxed); }

SONARO_PROFILE_END
}  // namespace sonaro
