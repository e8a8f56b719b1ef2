#pragma once
// Which earlier result a hypothesis's words revise, so that a copy of them,
// or a processor editing them in place, goes over the words that changed
// and not the whole utterance.
//
// A decoder stamps each hypothesis it hands out. Its first `kept` words are
// those of the hypothesis stamped `previous` as that one left the pipeline,
// every field as every processor left it. A processor that edits words in
// place edits only those from `kept` on, or lowers `kept` to the first it
// changed; after a processor that does neither the pipeline forgets the
// revision, and its words are then taken whole.

#include <cstddef>
#include <cstdint>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct word_revision_t {
  uint64_t stamp = 0;     // 0: unknown
  uint64_t previous = 0;  // 0: none
  size_t kept = 0;

  // A stamp no hypothesis of this process had before.
  static uint64_t next_stamp();
  bool known() const { return stamp != 0; }
};

SONARO_PROFILE_END
}  // namespace sonaro
