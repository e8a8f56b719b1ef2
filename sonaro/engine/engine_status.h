#pragma once
// Status codes of the engine operations.

#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

enum engine_status_t : int {
  ENGINE_OK = 0,
  ENGINE_REFUSED = 4,           // recogniser busy, or a component of that name exists
  ENGINE_FAILURE = 5,           // any other failure below, or a runtime error
  ENGINE_NOT_FOUND = 6,         // model or component missing or not loadable
  ENGINE_FILE_REFUSED = 7,      // recognize_file: the recogniser refused the file task (-3)
  ENGINE_NO_TASK = 8,           // no such task
  ENGINE_FILE_UNREADABLE = 9,   // recognize_file: the recogniser refused the file task (-4)
  ENGINE_OUT_OF_MEMORY = 10,
  ENGINE_NO_SSE2 = 11,          // the processor's instruction set is below SSE2
  ENGINE_NOT_INITIALIZED = 12,  // also incorrect use
  ENGINE_LEGACY = 13,           // legacy model or component, and every merge
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
