#pragma once
// The search parameter block shared by every decoder; copied whole by
// decoder_base_t::set_params.

#include <cstdint>
#include <limits>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct decoder_params_t {
  int32_t max_tokens = 0;        // tokens kept after pruning, at most 32767
  float beam = 0.0f;             // log-score distance below the best kept
  float lm_scale = 0.0f;         // multiplies LM and look-ahead weights
  float word_pen = 0.0f;         // added once per completed word
  float blank_pen = 0.0f;        // added per frame spent on the blank ("unk_pen")
  float selfloop_pen = 0.0f;     // added per frame repeating the last symbol
  int32_t hypo_count = 1;        // hypotheses returned ("hypo_topn")
#if !SONARO_LEGACY
  float hypo_thr = -3.0f;        // alternatives below it are not read back
#endif
  // Light decoder only.
  float log_act_thr = 0.0f;      // detections must score above it
  float not_best_pen = 0.0f;     // added to every entry but the row's first maximum
  float delay_token_score = 0.0f;  // score of the token re-entering each frame
  float max_frames_per_char = 4.0f;
#if !SONARO_LEGACY
  float min_am_per_frame = -std::numeric_limits<float>::infinity();
#endif
  float add_dict_boost = 0.0f;   // per subword step inside additional words
};
// The legacy block has no alternatives' threshold and no acoustic floor.
static_assert(sizeof(decoder_params_t) == (SONARO_LEGACY ? 12 : 14) * 4);

SONARO_PROFILE_END
}  // namespace sonaro
