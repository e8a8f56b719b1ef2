#pragma once
// Run-time option text of a network: "k=v;k=v".

#include <map>
#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Pieces between ";" (empty pieces vanish), each cut at every "=": exactly two
// parts set map[first] = second (a later piece wins); one part or more than
// two set map[first part] = "0"; a piece made only of "=" is skipped.
std::map<std::string, std::string> parse_dnet_options(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
