#pragma once
// What the acoustic-model confidence counts over the frames of one word.

#include <cstdint>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct word_conf_stats_t {
  int32_t word = 0;
  int32_t lm_index = 0;
  std::vector<float> posterior_sums;
  std::vector<float> argmax_counts;
  std::vector<float> label_counts;
};

SONARO_PROFILE_END
}  // namespace sonaro
