/*
 * Reads the system clock in whole milliseconds, fractions cut off; setting the clock can make
 * readings go back.
 */
#include "sorvik0/nn/time_now_ms.h"

#include <chrono>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

int64_t time_now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

SONARO_PROFILE_END
}  // namespace sonaro
