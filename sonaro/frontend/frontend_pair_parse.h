#pragma once
// Two-number settings written "[lo,hi]" ("freq_band", "pitch_range", "rnd_vtln").

#include <string>
#include <utility>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Split at "," into non-empty pieces, drop every "[" and "]", and only when
// exactly two pieces remain set the pair (else leave it). Integers convert as
// text_to_int (std::stoi with fixed messages), floats as string_to_float;
// their errors propagate and leave the pair.
void parse_int_pair(const std::string& text, std::pair<int, int>& pair);
void parse_float_pair(const std::string& text, std::pair<float, float>& pair);

SONARO_PROFILE_END
}  // namespace sonaro
