#pragma once
// Language identifiers as they appear in configuration values, keys and
// pattern tables.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr std::int32_t lang_multi = -1;      // "MULTI"
inline constexpr std::int32_t lang_undefined = 0;   // "UNDEFINED"
inline constexpr std::int32_t lang_ru_ru = 1;       // "ru_RU"
inline constexpr std::int32_t lang_en_us = 2;       // "en_US"

SONARO_PROFILE_END
}  // namespace sonaro
