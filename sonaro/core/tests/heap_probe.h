#pragma once
// The counters of allocation_counter.h for a test program of several files,
// of which only one may include that header.

#include <cstdint>

namespace sonaro::testing::heap_probe {

// Heap allocations made so far by every thread.
std::uint64_t allocations();
// Starts a peak at what the heap holds now.
void start_peak();
// The most bytes the heap held at once since start_peak(), above what it
// held then.
std::int64_t peak_bytes();

}  // namespace sonaro::testing::heap_probe
