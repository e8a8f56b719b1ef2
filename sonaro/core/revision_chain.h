#pragma once
// Follows the revisions of the hypotheses at one position of a result,
// message by message, so that a copy of an earlier one knows how many
// leading words the latest still shares with it though the messages between
// were not copied. Stamps are compared, so a gap or a hypothesis of another
// source only costs a whole copy.

#include <cstddef>
#include <cstdint>

#include "sonaro/core/word_revision.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class revision_chain_t {
 public:
  // Every hypothesis at the position, in the order they came.
  void follow(const word_revision_t& r);
  // The latest followed is now held: later ones are measured against it.
  void hold_latest();
  // Leading words the latest followed shares with the hypothesis stamped
  // `stamp`, where that is the one held; 0 otherwise.
  size_t shared_with(uint64_t stamp) const;

 private:
  uint64_t held_ = 0;
  uint64_t latest_ = 0;
  size_t kept_ = 0;  // from held_ to latest_
};

SONARO_PROFILE_END
}  // namespace sonaro
