#pragma once
// An active token of the word-lattice and two-step searches. Plain data.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct decoder_token_t {
  int32_t node = 0;    // tree node of its LM; 0 between words
  int32_t state = 0;   // automaton state of its LM
  float score = 0.0f;
  int32_t word = -1;   // word just completed, -1 otherwise
  int16_t back = 0;    // own record index in the latest frame, or the parent's for a new token
  int16_t symbol = -1; // subword held, -1 after blank
  int16_t lm_index = 0;
};

// Tokens of one key, (lm_index, state, node), recombine into one.
inline bool same_key(const decoder_token_t& a, const decoder_token_t& b) {
  return a.node == b.node && a.state == b.state && a.lm_index == b.lm_index;
}

// The key spread over 64 bits; its top bits make a table index.
inline uint64_t key_hash(const decoder_token_t& t) {
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(t.node)) << 32) ^
                       static_cast<uint32_t>(t.state) ^
                       (static_cast<uint64_t>(static_cast<uint16_t>(t.lm_index)) << 48);
  return key * 0x9E3779B97F4A7C15ull;
}

SONARO_PROFILE_END
}  // namespace sonaro
