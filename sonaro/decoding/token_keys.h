#pragma once
// The keys of a step's tokens, and per key the candidate that holds it.
// Below the root, one tree's expansion makes a child's key from one token
// only, the one at its parent with the same state: two candidates of such
// a step can meet only at a key some token already holds, so a candidate
// whose key none holds goes on without a recombination slot.
//
// Cost: one pass entering the tokens into an open-addressing table at most
// a quarter full and into a bit filter of 32 bits per token; a lookup
// whose filter bit is clear, most of them, reads nothing else. A steady
// stream of steps allocates nothing. One per decoder, not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sonaro/decoding/decoder_token.h"
#include "sonaro/decoding/stamped_slots.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class token_keys_t {
 public:
  // Enters the keys of `tokens`, which are distinct; no key is held yet.
  void begin(const std::vector<decoder_token_t>& tokens);

  // The index in `tokens`, the list begun with, of the token with t's key;
  // -1 when none has it.
  int find(const std::vector<decoder_token_t>& tokens, const decoder_token_t& t) const {
    const uint64_t hash = key_hash(t);
    const size_t bit = filter_bit(hash);
    if ((filter_[bit >> 6] >> (bit & 63) & 1) == 0) return -1;
    const size_t mask = slots_.mask();
    for (size_t h = slots_.home(hash);; h = (h + 1) & mask) {
      if (!slots_.taken(h)) return -1;
      const int32_t i = slots_.index(h);
      if (same_key(tokens[static_cast<size_t>(i)], t)) return i;
    }
  }

  // The candidate holding token i's key; -1 until one does.
  int32_t& held(size_t i) { return held_[i]; }

 private:
  // Mixed again, so that the filter's bit does not follow the table's home.
  size_t filter_bit(uint64_t hash) const {
    return static_cast<size_t>(((hash ^ (hash >> 31)) * 0xBF58476D1CE4E5B9ull) >> filter_shift_);
  }

  stamped_slots_t slots_;
  std::vector<uint64_t> filter_;  // bit filter of the keys; 2^(64 - filter_shift_) bits in use
  int filter_shift_ = 64;
  std::vector<int32_t> held_;
};

SONARO_PROFILE_END
}  // namespace sonaro
