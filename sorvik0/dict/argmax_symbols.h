#pragma once
// The symbols a transliteration network spells a word with: one vote per
// output row.

#include <vector>

#include "sonaro/core/profile.h"
#include "sorvik0/dict/dict.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Appends to `ids` the index of each row's largest value (the first on
// ties), leaving out rows that vote for the blank 0 and empty rows. False,
// after an ERROR and with `ids` unchanged, when a vote is no symbol id of
// `dict` (a network wider than the dictionary's inventory): it would spell
// with symbols that do not exist. Reads only the symbol tables; no lock.
bool append_argmax_symbols(const std::vector<std::vector<float>>& rows, const dict_t& dict,
                           dict_t::transcription_t& ids);

SONARO_PROFILE_END
}  // namespace sonaro
