#pragma once
// Per-block settings a processor passes to dnet_base_t::forward.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

#if SONARO_LEGACY
// The legacy generation's record: one layer argument instead of the commit
// point and final flag, and the attention settings under their own names.
struct dnet_forward_opts_t {
  int32_t layer_arg = 0;   // handed to every layer (a recurrent layer's commit point)
  bool bypass = false;     // prefix each output row with the network's input row
  int32_t mode = 0;        // read by the attention network only
  float threshold = 0.0f;  // read by the attention and squeeze networks only
  int32_t as_rows = 0;     // non-zero: answer a float_matrix_t; zero: the build's dense matrix
};
#else
struct dnet_forward_opts_t {
  int32_t commit_frames = 0;  // frames after which streaming state is committed; 0: none
  int32_t final = 0;          // 1 on the last block of a stream
  bool append_input = false;  // prefix each output row with the input row of the same index
  int32_t extra_int = 0;      // for the attention network processor; not read by the network
  float extra_float = 0.0f;   // same
  int32_t as_rows = 0;        // non-zero: answer a float_matrix_t; zero: the build's dense matrix
};
#endif

SONARO_PROFILE_END
}  // namespace sonaro
