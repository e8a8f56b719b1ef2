#pragma once
// Language identifiers and their tags, as used in configuration values,
// keys and log lines: -1 "MULTI", 0 "UNDEFINED", 1 "ru_RU", 2 "en_US".

#include <cstdint>
#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr int32_t LANG_MULTI = -1;
inline constexpr int32_t LANG_UNDEFINED = 0;
inline constexpr int32_t LANG_RU_RU = 1;
inline constexpr int32_t LANG_EN_US = 2;

// The tag of `id`; "UNDEFINED" for an id without one.
std::string lang_name(int32_t id);
// -1, 1 or 2 for exactly "MULTI", "ru_RU", "en_US" (case-sensitive, no
// trimming); 0 for any other text.
void lang_from_name(const std::string& text, int32_t& id);

SONARO_PROFILE_END
}  // namespace sonaro
