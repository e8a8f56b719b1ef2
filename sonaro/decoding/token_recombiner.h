#pragma once
// Recombination of a frame's candidate tokens: of the tokens sharing a
// (lm_index, state, node) key only the best-scoring one goes on.
//
// Cost: one probe of an open-addressing table per candidate offered. The
// table is allocated for the largest frame seen, sized to the larger of the
// last two frames (the two-step search alternates large and small ones),
// doubled when a frame outgrows it and emptied in O(1) per frame, so a
// steady stream of frames allocates nothing. One per decoder, not
// thread-safe.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "sonaro/decoding/decoder_token.h"
#include "sonaro/decoding/stamped_slots.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class token_recombiner_t {
 public:
  // Empties `out` and starts a frame whose candidates are offered into it.
  void begin(std::vector<decoder_token_t>& out);

  // Appends t to `out` for a new key, or puts it in place of its key's token
  // when it scores higher (the first seen of equal scores stays). Returns
  // false when t was not stored; `replaced` gets the score of the token it
  // displaced, -inf for a new key.
  bool offer(std::vector<decoder_token_t>& out, const decoder_token_t& t, float& replaced) {
    if (2 * (keys_ + 1) > slots_.size()) grow(out);
    const size_t mask = slots_.mask();
    for (size_t h = slots_.home(key_hash(t));; h = (h + 1) & mask) {
      if (!slots_.taken(h)) {
        slots_.put(h, static_cast<int32_t>(out.size()));
        out.push_back(t);
        ++keys_;
        replaced = -std::numeric_limits<float>::infinity();
        return true;
      }
      decoder_token_t& held = out[static_cast<size_t>(slots_.index(h))];
      if (same_key(held, t)) {
        if (!(t.score > held.score)) return false;
        replaced = held.score;
        held = t;
        return true;
      }
    }
  }

  // Appends t without a slot: for a key no other token of the frame can
  // have, which is never offered.
  void append(std::vector<decoder_token_t>& out, const decoder_token_t& t) { out.push_back(t); }

  // The whole step on a list: drops the tokens scoring below `threshold`,
  // then recombines the rest, keeping first-seen order.
  void recombine(std::vector<decoder_token_t>& tokens, float threshold);

 private:
  void grow(const std::vector<decoder_token_t>& out);

  stamped_slots_t slots_;
  std::vector<decoder_token_t> scratch_;
  std::vector<int32_t> moved_;  // slotted entries while the table grows
  size_t keys_ = 0;  // slotted keys of the frame, then of the previous one
  size_t earlier_keys_ = 0;  // slotted keys of the frame before the previous one
};

SONARO_PROFILE_END
}  // namespace sonaro
