#pragma once
// Base-10 integer conversion of the front end's settings texts: leading
// white space skipped, optional sign, at least one digit, trailing text
// ignored ("12abc" gives 12). Throws std::invalid_argument "invalid stoi
// argument" without digits and std::out_of_range "stoi argument out of range"
// outside the 32-bit range.

#include <string>

namespace sonaro {

int frontend_stoi(const std::string& text);

}  // namespace sonaro
