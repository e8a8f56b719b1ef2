#pragma once
// One word end of a decoder's search path, as a hypothesis keeps it.

#include <cstdint>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct path_word_t {
  int32_t frame = 0;  // position of the word-end record in the decoder's trace
  int32_t token = 0;  // token index in that frame
  int32_t start = 0;  // start frame of the word
  int32_t end = 0;    // end frame of the word
};
static_assert(sizeof(path_word_t) == 16);

SONARO_PROFILE_END
}  // namespace sonaro
