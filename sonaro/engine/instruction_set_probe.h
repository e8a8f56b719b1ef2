#pragma once
// The instruction-set level initialize checks: 0 unsupported, 1 SSE2,
// 2 AVX, 3 AVX2 (the process-wide cpu_info_t's level, forced or detected).

#include <functional>

namespace sonaro_sdk {

int current_instruction_set();

// Test hook: answers `probe` instead of the processor's level; an empty
// function restores the processor's. Thread-safe.
void set_instruction_set_probe_for_tests(std::function<int()> probe);

}  // namespace sonaro_sdk
