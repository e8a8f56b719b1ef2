/*
 * Reads a log-probability with std::stof, which ignores text after the number.
 */
#include "sonaro/lm/lm_arpa_log_prob.h"

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

float arpa_log_prob(const std::string& text) { return std::stof(text); }

SONARO_PROFILE_END
}  // namespace sonaro
