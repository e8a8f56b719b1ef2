#pragma once
// One recognised word of a hypothesis.

#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct rec_word_t {
  std::string word;   // UTF-8
#if !SONARO_LEGACY
  std::string text2;  // empty as the decoders build it; carried to the client
#endif
  float word_id = -1.0f;  // language-model vocabulary index; not passed to the client
#if SONARO_LEGACY
  // Ends a segment: the last word of a hypothesis, or one that a stop-words
  // entry follows. The sentence formatting places its marks after it.
  bool segment_end = false;
#endif
  float start = 0.0f;     // seconds (0 when time marks are off)
  float end = 0.0f;       // seconds (0 when time marks are off)
  float score = 0.0f;     // confidence
};

SONARO_PROFILE_END
}  // namespace sonaro
