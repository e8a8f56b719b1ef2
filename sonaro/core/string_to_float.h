#pragma once
#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Strict decimal conversion used by every float setting: optional blanks or
// tabs, "-" then "+" optional, digits, an optional "." and digits, blanks.
// No exponent. Throws sonaro::runtime_exception
// "Cannot convert string to float: val - '<text>'" on anything else.
// All arithmetic in float, in a fixed order (results are part of the format).
float string_to_float(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
