#include "sonaro/core/pipeline_task.h"

namespace sonaro {

// Pure, so that only the concrete kinds can be made, yet defined, as every
// derived destructor calls it.
pipeline_task_t::~pipeline_task_t() = default;

}  // namespace sonaro
