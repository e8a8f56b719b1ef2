#pragma once
// Splitting at any character of a delimiter set. Runs of delimiters and
// leading or trailing delimiters never make empty pieces.

#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::vector<std::string> split_string(const std::string& text, const std::string& delimiters);
// Clears `pieces`, fills it and answers the number of pieces.
int split_string_into(const std::string& text, std::vector<std::string>& pieces, const char* delimiters);
std::vector<std::string> split_string_cs(const std::string& text, const char* delimiters);

SONARO_PROFILE_END
}  // namespace sonaro
