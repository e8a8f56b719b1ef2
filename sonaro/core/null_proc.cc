/*
 * Each call answers with a new message holding its own copy of the rows, whatever message it was
 * given.
 */
#include "sonaro/core/null_proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::shared_ptr<msg_t> null_proc_t::process(std::shared_ptr<msg_t>) {
  if (auto* ft = dynamic_cast<feat_task_t*>(task.get())) return std::make_shared<feat_msg_t>(MSG_DATA, ft->rows);
  return std::make_shared<feat_msg_t>(MSG_DATA, rows);
}

SONARO_PROFILE_END
}  // namespace sonaro
