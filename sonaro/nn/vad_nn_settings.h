#pragma once
// Numeric settings of the network voice activity processors of both
// generations. Bounds of ours:
//   durations ("tail", "min_bsize", the warning and cut times, "fix_bsize",
//     "pre_final_timeout"): -3600 .. 3600 s; below a frame (a negative one
//     too) they turn their detector off, and each is also checked as a
//     frame count at the source's frame shift where it is read.
//   "final_timeout": 0 .. 3600 s, a window of at least one frame.
//   "voiced_th", "unvoiced_th": shares of a window, 0 .. 1; past them a
//     segment never opens or never closes.

#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

constexpr numeric_setting_t vad_duration_setting(std::string_view key) {
  return real_setting(key, -kDurationRange.high, kDurationRange.high);
}
constexpr numeric_setting_t vad_share_setting(std::string_view key) {
  return real_setting(key, kUnitRange.low, kUnitRange.high);
}

inline constexpr numeric_setting_t kVadTail = vad_duration_setting("tail");
inline constexpr numeric_setting_t kVadMinBlock = vad_duration_setting("min_bsize");
inline constexpr numeric_setting_t kVadFinalTimeout = real_setting("final_timeout", 0.0, kDurationRange.high);
inline constexpr numeric_setting_t kVadVoicedShare = vad_share_setting("voiced_th");
inline constexpr numeric_setting_t kVadUnvoicedShare = vad_share_setting("unvoiced_th");

SONARO_PROFILE_END
}  // namespace sonaro
