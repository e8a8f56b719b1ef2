/*
 * Defines the task base's virtual destructor out of line, in one unit.
 */
#include "sonaro/core/asr_task.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

asr_base_task_t::~asr_base_task_t() = default;

SONARO_PROFILE_END
}  // namespace sonaro
