#pragma once
// A path read back from a decoder trace.

#include <vector>

#include "sonaro/core/path_word.h"

namespace sonaro {

struct decoder_path_t {
  float score = 0.0f;
  std::vector<path_word_t> words;  // time order
};

}  // namespace sonaro
