/*
 * start_peak() records the baseline that peak_bytes() later measures against, so a measurement
 * calls them in that order, on one shared static.
 */
#include "sonaro/core/tests/heap_probe.h"

#include "sonaro/core/tests/allocation_counter.h"

namespace sonaro::testing::heap_probe {
namespace {

std::int64_t held_at_start = 0;

}  // namespace

std::uint64_t allocations() { return allocation_count(); }

void start_peak() {
  held_at_start = heap_bytes_held();
  reset_heap_peak();
}

std::int64_t peak_bytes() { return heap_peak_bytes(held_at_start); }

}  // namespace sonaro::testing::heap_probe
