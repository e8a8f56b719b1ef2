#pragma once
// The legacy component's millisecond clock. Only differences of two
// readings mean anything (load times in the log).

#include <cstdint>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Wall-clock milliseconds; thread-safe.
int64_t time_now_ms();

SONARO_PROFILE_END
}  // namespace sonaro
