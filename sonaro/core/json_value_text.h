#pragma once
#include <string>

#include "sonaro/core/json_node.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The text a configuration lookup answers for a node: a string's decoded
// characters; anything else written as JSON text with an empty prefix.
inline std::string json_value_text(const json_node_t& node) {
  return node.type() == 0 ? node.as_string() : node.to_text("");
}

SONARO_PROFILE_END
}  // namespace sonaro
