#pragma once
// The numeric settings every decoder processor reads (the stream and the
// activation decoders), one declaration each. Bounds of ours:
//   "max_num_toks": 1 .. 32767 tokens kept a frame.
//   "beam": 0 .. 10^4, a score difference (the decoder also needs it above 0).
//   "am_scale": 0.001 .. 10^4, a positive weight (0 leaves the network no
//     say, a negative one prefers its least likely symbols).
//   "lm_scale": 0 .. 10^4 (a negative one rewards unlikely words).
//   the penalties: scores, -10^4 .. 10^4.

#include <array>

#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

constexpr numeric_setting_t decoder_score_setting(std::string_view key) {
  return real_setting(key, kScoreRange.low, kScoreRange.high);
}

inline constexpr numeric_setting_t kDecMaxTokens = int_setting("max_num_toks", 1, 32767);
inline constexpr numeric_setting_t kDecBeam = real_setting("beam", 0.0, kScoreRange.high);
inline constexpr numeric_setting_t kDecAmScale = real_setting("am_scale", 0.001, kScoreRange.high);
inline constexpr numeric_setting_t kDecLmScale = real_setting("lm_scale", 0.0, kScoreRange.high);
inline constexpr numeric_setting_t kDecWordPen = decoder_score_setting("word_pen");
inline constexpr numeric_setting_t kDecUnkPen = decoder_score_setting("unk_pen");
inline constexpr numeric_setting_t kDecSelfloopPen = decoder_score_setting("selfloop_pen");

inline constexpr std::array<numeric_setting_t, 7> kDecSharedSettings = {
    kDecMaxTokens, kDecBeam, kDecAmScale, kDecLmScale, kDecWordPen, kDecUnkPen, kDecSelfloopPen};

SONARO_PROFILE_END
}  // namespace sonaro
