#include "sonaro/core/revision_chain.h"

#include <algorithm>
#include <limits>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void revision_chain_t::follow(const word_revision_t& r) {
  const bool revises_latest = latest_ != 0 && r.previous == latest_;
  if (!r.known() || !revises_latest) held_ = 0;
  // The words shared across a row of revisions are those each kept.
  kept_ = std::min(kept_, r.kept);
  latest_ = r.stamp;
}

void revision_chain_t::hold_latest() {
  held_ = latest_;
  kept_ = std::numeric_limits<size_t>::max();
}

size_t revision_chain_t::shared_with(uint64_t stamp) const { return stamp != 0 && stamp == held_ ? kept_ : 0; }

SONARO_PROFILE_END
}  // namespace sonaro
