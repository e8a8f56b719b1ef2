#include "sonaro/decoding/stamped_slots.h"

#include <algorithm>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void stamped_slots_t::reset(size_t count) {
  used_ = count;
  shift_ = 64 - std::countr_zero(used_);
  if (slots_.size() < used_) {
    slots_.assign(used_, slot_t{});
    stamp_ = 0;
  }
  if (++stamp_ == 0) {
    // Every stamp was used: old marks could look current again.
    std::fill(slots_.begin(), slots_.end(), slot_t{});
    stamp_ = 1;
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
