/*
 * Parses pairs of numbers into a pair that already holds the caller's default.
 */
#include "sonaro/frontend/frontend_pair_parse.h"

#include <algorithm>
#include <vector>

#include "sonaro/core/config_value_conversions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void parse_int_pair(const std::string& text, std::pair<int, int>& pair) {
  std::vector<std::string> pieces = split_string(text, ",");
  if (pieces.size() != 2) return;
  // Brackets go wherever they stand, so "[80,400]" and "80,400" read the same.
  for (std::string& p : pieces) std::erase_if(p, [](char c) { return c == '[' || c == ']'; });
  // Both conversions finish before the assignment, so a throw from either leaves the pair as it
  // was.
  const int first = text_to_int(pieces[0]);
  pair = {first, text_to_int(pieces[1])};
}

void parse_float_pair(const std::string& text, std::pair<float, float>& pair) { pair = text_to_float_pair(text, pair); }

SONARO_PROFILE_END
}  // namespace sonaro
