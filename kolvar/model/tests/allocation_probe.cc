/*
 * Forwards to the shared allocation counters, so that tests can read them without including the
 * counter's header themselves.
 */
#include "allocation_probe.h"

#include "sonaro/core/tests/allocation_counter.h"

namespace tts::model::testing {

std::uint64_t allocations_so_far() { return sonaro::testing::allocation_count(); }

std::uint64_t large_allocations_so_far() { return sonaro::testing::large_allocation_count_of_this_thread(); }

}  // namespace tts::model::testing
