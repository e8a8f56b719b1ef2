#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Pure, so that only the concrete kinds can be made, yet defined, as every
// derived destructor calls it.
pipeline_task_t::~pipeline_task_t() = default;

SONARO_PROFILE_END
}  // namespace sonaro
