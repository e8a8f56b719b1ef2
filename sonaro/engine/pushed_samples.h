#pragma once
// Pushed audio brought into the 16-bit range the front ends take. One sample
// that is not a number (or 1e30, whose power overflows) would otherwise turn
// the features, and through the recurrent networks' state every later frame
// of the stream, into NaN: such a sample is taken as silence (0), one beyond
// the range is clipped to it, as the legacy voice detector does.

#include <cstddef>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

struct sample_repairs_t {
  std::size_t not_numbers = 0;  // NaN or infinite, taken as 0
  std::size_t clipped = 0;      // finite, beyond the 16-bit range
};

// Whether every sample is a number within the 16-bit range.
bool samples_in_range(const std::vector<float>& samples);

// Mends `samples` in place and says what it mended.
sample_repairs_t bring_into_range(std::vector<float>& samples);

// Logs what was mended (ERROR for samples that were no numbers, INFO for
// clipping alone), naming the operation; nothing when nothing was.
void report_repairs(const char* operation, const sample_repairs_t& repairs, std::size_t total);

SONARO_PROFILE_END
}  // namespace sonaro_sdk
