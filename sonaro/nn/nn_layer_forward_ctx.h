#pragma once
// Per-call settings a network hands to each of its layers.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct layer_forward_ctx_t {
  int32_t final = 0;          // 1 on the last block of a stream: flush held-back frames
  int32_t commit_frames = 0;  // commit point of the block (0: none)
  int32_t residual_mode = 0;  // set only around residual layers
};

SONARO_PROFILE_END
}  // namespace sonaro
