#pragma once
// How a generation reads the log-probability column of an ARPA text file:
// the parser both model classes hand to read_arpa_text. The current
// generation takes what std::stof takes (exponents, inf and nan included);
// the legacy generation's own definition (sorvik0/lm/lm_arpa_log_prob.cc)
// takes plain decimals only, through the engine's string_to_float.

#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Throws std::invalid_argument / std::out_of_range (current) or
// sonaro::runtime_exception (legacy) for a text it does not accept.
float arpa_log_prob(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
