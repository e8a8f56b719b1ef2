#include "allocation_probe.h"

#include "sonaro/core/tests/allocation_counter.h"

namespace tts::model::testing {

std::uint64_t allocations_so_far() { return sonaro::testing::allocation_count(); }

}  // namespace tts::model::testing
