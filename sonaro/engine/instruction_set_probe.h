#pragma once
// The instruction-set level initialize checks: 0 unsupported, 1 SSE2,
// 2 AVX, 3 AVX2 (the process-wide cpu_info_t's level, forced or detected).

#include <functional>

#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

int current_instruction_set();

// Test hook: answers `probe` instead of the processor's level; an empty
// function restores the processor's. Thread-safe.
void set_instruction_set_probe_for_tests(std::function<int()> probe);

SONARO_PROFILE_END
}  // namespace sonaro_sdk
