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
// The legacy generation takes the "-" only as the text's first byte (a
// blank before it is refused) and forms each digit step as
// (part * 10 + character code) - 48, so long digit runs round differently.
float string_to_float(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
