#pragma once
// A path read back from a decoder trace.

#include <vector>

#include "sonaro/core/path_word.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct decoder_path_t {
  float score = 0.0f;
  std::vector<path_word_t> words;  // time order
};

SONARO_PROFILE_END
}  // namespace sonaro
