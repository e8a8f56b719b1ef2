#pragma once
// Per-block settings a processor passes to dnet_base_t::forward.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct dnet_forward_opts_t {
  int32_t commit_frames = 0;  // frames after which streaming state is committed; 0: none
  int32_t final = 0;          // 1 on the last block of a stream
  bool append_input = false;  // prefix each output row with the input row of the same index
  int32_t extra_int = 0;      // for the attention network processor; not read by the network
  float extra_float = 0.0f;   // same
  int32_t as_rows = 0;        // non-zero: answer a float_matrix_t; zero: the build's dense matrix
};

SONARO_PROFILE_END
}  // namespace sonaro
