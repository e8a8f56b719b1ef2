#pragma once
// Language-model state carried by every search path: the two most recent
// word ids. {1, 0} starts a sentence ("<s>" has id 1), {0, 0} is empty; 0 also
// fills a position that holds no word. Plain data, compared with memcmp.

#include <cstdint>

namespace sonaro {

struct lm_context_t {
  int32_t last = 0;  // most recent word id
  int32_t prev = 0;  // the word before it
  bool operator==(const lm_context_t&) const = default;
};

}  // namespace sonaro
