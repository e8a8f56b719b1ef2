// The legacy generation reads ARPA log-probabilities as plain decimals,
// digit by digit in single precision, like every float setting it reads.
#include "sonaro/lm/lm_arpa_log_prob.h"

#include "sonaro/core/string_to_float.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

float arpa_log_prob(const std::string& text) { return string_to_float(text); }

SONARO_PROFILE_END
}  // namespace sonaro
