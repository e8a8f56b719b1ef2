#pragma once
// Wall time for the load and build durations the language models log.

#include <chrono>
#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline int64_t lm_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SONARO_PROFILE_END
}  // namespace sonaro
