/*
 * Cuts option text twice, first into pieces and then each piece into key and value, and collects
 * the results in a map.
 */
#include "sonaro/nn/nn_dnet_options.h"

#include <vector>

#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::map<std::string, std::string> parse_dnet_options(const std::string& text) {
  std::map<std::string, std::string> options;
  std::vector<std::string> parts;
  for (const std::string& piece : split_string(text, ";")) {
    split_string_into(piece, parts, "=");
    if (parts.empty()) continue;
    // "a=1;b;a=2" leaves a as "2" and b as "0".
    options[parts[0]] = parts.size() == 2 ? parts[1] : "0";
  }
  return options;
}

SONARO_PROFILE_END
}  // namespace sonaro
