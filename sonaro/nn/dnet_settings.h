#pragma once
// Numeric settings of the network processors, one declaration per key shared
// by both generations and the request path. Bounds of ours:
//   "win", "lookahead": seconds of input, 0 .. 60: a minute of frames held
//     for one pass is already more right context than a streaming network
//     uses, and the frame counts stay far inside an int.
//   "stride": frame-rate divisor, 1 .. 1024 (0 divides by zero, a negative
//     one turns times negative).
//   "nthread": worker threads of one network, 1 .. 256.
//   "l_att_ctx", "r_att_ctx": frames of attention context, 0 .. 2^31 - 1.
//   "lstm_fade": factor on the kept cell state, 0 .. 1.

#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr numeric_setting_t kDnetWin = real_setting("win", 0.0, 60.0);
inline constexpr numeric_setting_t kDnetLookahead = real_setting("lookahead", 0.0, 60.0);
inline constexpr numeric_setting_t kDnetStride = int_setting("stride", 1, 1024);
inline constexpr numeric_setting_t kDnetThreads = int_setting("nthread", 1, 256);
inline constexpr numeric_setting_t kDnetLeftContext = int_setting("l_att_ctx", kContextRange.low, kContextRange.high);
inline constexpr numeric_setting_t kDnetRightContext = int_setting("r_att_ctx", kContextRange.low, kContextRange.high);
inline constexpr numeric_setting_t kDnetLstmFade = real_setting("lstm_fade", kLstmFadeRange.low, kLstmFadeRange.high);

SONARO_PROFILE_END
}  // namespace sonaro
