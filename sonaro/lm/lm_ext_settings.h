#pragma once
// Numeric settings of the language-aware extension, per source language, one
// declaration per key. Bounds of ours:
//   "max_len" (the legacy "l2l_max_len"): subword ids fed to the
//     transliteration network at a time, 1 .. 65536; no word has more ids, so
//     a longer chunk changes nothing, and 0 would never advance.
//   the legacy "nthread": the network's threads, as the processors' own.

#include <array>

#include "sonaro/core/numeric_setting.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr std::array<numeric_setting_t, 1> kLmExtSettings = {int_setting("max_len", 1, 65536)};
inline constexpr std::array<numeric_setting_t, 2> kLegacyLmExtSettings = {
    int_setting("l2l_max_len", kLmExtSettings[0].low, kLmExtSettings[0].high), kDnetThreads};

SONARO_PROFILE_END
}  // namespace sonaro
