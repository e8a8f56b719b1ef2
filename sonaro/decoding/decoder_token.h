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

SONARO_PROFILE_END
}  // namespace sonaro
