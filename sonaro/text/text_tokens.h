#pragma once
// Cutting phrases and transformed texts into words.

#include <string>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Moves the tokens that are neither empty, "-" nor "'" to the front, in
// their order, and returns the end of the kept ones; the caller erases the
// rest (the moved-from tokens behind it hold unspecified values).
std::vector<std::string>::iterator remove_dash_apostrophe_tokens(std::vector<std::string>::iterator first,
                                                                 std::vector<std::string>::iterator last);

// Clears `out`, then appends every maximal run of bytes other than the blank
// (0x20). Only the blank separates: tabs and other white space stay inside
// their token.
void split_by_spaces(const std::string& text, std::vector<std::string>& out);

SONARO_PROFILE_END
}  // namespace sonaro
