#pragma once
// The legacy generation's sentence formatting of decoder hypotheses, which
// its stream decoder runs on every message (defined in its own sources).
//
// Marks ('.', '!', '?') at the ends of words are taken off and each text
// becomes its words joined by single blanks. Mode 1 ("VAD") capitalises the
// first word and, on a final message, ends the last word and the text with
// its mark; mode 2 (any other text) also ends every segment-end word with
// its mark and capitalises the word after it. Mode 0 ("NO_SPLIT") does
// neither. A missing mark is '.'.

#include <string>
#include <vector>

#include "sonaro/core/rec_hypo.h"
#include "sonaro/core/profile.h"

static_assert(SONARO_LEGACY, "the sentence formatting is of the legacy generation only");

namespace sonaro {
SONARO_PROFILE_BEGIN

// "NO_SPLIT" 0, "VAD" 1, any other text 2.
int split_mode_of(const std::string& text);
void format_sentences(std::vector<rec_hypo_t>& hypotheses, int split_mode, bool final);

SONARO_PROFILE_END
}  // namespace sonaro
