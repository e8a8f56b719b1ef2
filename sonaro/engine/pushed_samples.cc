/*
 * Checks samples against the 16-bit range and mends those outside it in one pass, counting each
 * mended sample once, as not a number or as clipped. The counts then decide whether report_repairs
 * logs a line, and at which level.
 */
#include "sonaro/engine/pushed_samples.h"

#include <cmath>

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

constexpr float kLowest = -32768.0f;
constexpr float kHighest = 32767.0f;

// False for NaN too.
bool in_range(float x) { return x >= kLowest && x <= kHighest; }

}  // namespace

bool samples_in_range(const std::vector<float>& samples) {
  for (const float x : samples) {
    if (!in_range(x)) return false;
  }
  return true;
}

sample_repairs_t bring_into_range(std::vector<float>& samples) {
  sample_repairs_t repairs;
  for (float& x : samples) {
    if (in_range(x)) continue;
    // Infinities come here with NaN and become 0, not a range end; of the finite ones 40000
    // becomes 32767 and -1e30 becomes -32768.
    if (!std::isfinite(x)) {
      x = 0.0f;
      ++repairs.not_numbers;
    } else {
      x = x < 0.0f ? kLowest : kHighest;
      ++repairs.clipped;
    }
  }
  return repairs;
}

void report_repairs(const char* operation, const sample_repairs_t& repairs, std::size_t total) {
  if (repairs.not_numbers == 0 && repairs.clipped == 0) return;
  // A single non-number makes the whole line an error, however many samples were merely clipped.
  const sonaro::log_level level = repairs.not_numbers != 0 ? sonaro::LOG_ERROR : sonaro::LOG_INFO;
  SONARO_LOG(level) << operation << ": of " << total << " samples " << repairs.not_numbers
                    << " were not numbers (taken as 0) and " << repairs.clipped
                    << " beyond the 16-bit range (clipped)";
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
