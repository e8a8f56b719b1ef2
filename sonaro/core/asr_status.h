#pragma once

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Status of recogniser operations.
enum asr_status_t : int {
  ASR_OK = 0,               // done; for the pull loop: more audio needed
  ASR_LOOP_ENDED = 1,       // the pull loop ended
  ASR_ERROR = -1,
  ASR_BUSY = -2,            // not idle
  ASR_WRONG_TASK = -3,      // not the current task
  ASR_NOT_BOUND = -5,       // pipeline cannot be bound or fails its check
  ASR_OUT_OF_MEMORY = -9,
  ASR_INCORRECT_USE = -10,
  ASR_DEPRECATED = -11,
};

// Recogniser states.
enum asr_state_t : int { ASR_IDLE = 1, ASR_ENDED = 2, ASR_BUSY_STATE = 4 };

SONARO_PROFILE_END
}  // namespace sonaro
