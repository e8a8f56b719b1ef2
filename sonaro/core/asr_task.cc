#include "sonaro/core/asr_task.h"

namespace sonaro {

asr_base_task_t::~asr_base_task_t() = default;

}  // namespace sonaro
