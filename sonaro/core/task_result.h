#pragma once
// One entry of a task's result list.

#include <cstdint>

#include "sonaro/core/rec_result.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct task_result_t {
  int32_t final = 0;  // 1 when the entry closes an utterance or the stream
  rec_result_t result;
};

SONARO_PROFILE_END
}  // namespace sonaro
