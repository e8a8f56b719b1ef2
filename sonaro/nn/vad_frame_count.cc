/*
 * Turns a duration into a whole number of frames, throwing when the quotient falls outside the
 * caller's range.
 */
#include "sonaro/nn/vad_frame_count.h"

#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

int32_t vad_frame_count(const char* key, float seconds, float shift, float lowest) {
  const float frames = seconds / shift;
  // A NaN quotient fails both comparisons, so negating the accepted range refuses it too.
  if (!(frames > lowest && frames < kVadFrameLimit))
    throw incorrect_use_exception(std::string("vad_nn_proc_t: ") + key + " of " + std::to_string(seconds) +
                                  " s is no frame count at a frame shift of " + std::to_string(shift) + " s");
  return static_cast<int32_t>(frames);
}

SONARO_PROFILE_END
}  // namespace sonaro
