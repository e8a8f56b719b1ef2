#pragma once
// Words the stages that build a recognition result go over (the decoder's
// copy, processors editing words, the recogniser's copy and extended text),
// counted for the whole process, so a test can see that a partial result
// costs the words that changed and not the utterance.

#include <cstddef>
#include <cstdint>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void count_word_visits(size_t words);
uint64_t word_visits();

SONARO_PROFILE_END
}  // namespace sonaro
