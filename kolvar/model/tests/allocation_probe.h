#pragma once

#include <cstdint>

namespace tts::model::testing {

// Heap allocations made so far by the whole test program (the counter of
// sonaro/core/tests/allocation_counter.h, which only one file may include).
std::uint64_t allocations_so_far();
// Blocks of 64 KB or more allocated so far by the calling thread.
std::uint64_t large_allocations_so_far();

}  // namespace tts::model::testing
