#pragma once
// The tags of the language identifiers (language_id.h), as used in
// configuration values, keys and log lines.

#include <cstdint>
#include <string>

#include "sonaro/text/language_id.h"

namespace sonaro {

// The tag of `id`; "UNDEFINED" for an id without one.
std::string lang_name(int32_t id);
// -1, 1 or 2 for exactly "MULTI", "ru_RU", "en_US" (case-sensitive, no
// trimming); 0 for any other text.
void lang_from_name(const std::string& text, int32_t& id);

}  // namespace sonaro
