/*
 * Converts a model version between its text, as in "v.1.2.3", and three numbers.
 */
#include "sonaro/core/model_version.h"

#include <vector>

#include "sonaro/core/config_value_conversions.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string model_version_t::to_text() const {
  return "v." + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

model_version_t parse_model_version(const std::string& text) {
  const std::vector<std::string> pieces = split_string(text, ".");
  // "v.1.2.3" splits into "v", "1", "2" and "3". The first piece is required but not checked, so
  // "1.2.3" is refused.
  if (pieces.size() != 4) throw incorrect_use_exception("can't parse Version from config");
  return {text_to_int(pieces[1]), text_to_int(pieces[2]), text_to_int(pieces[3])};
}

SONARO_PROFILE_END
}  // namespace sonaro
