/*
 * Empties a results store in place; the entries vector keeps its capacity for refilling.
 */
#include "sonaro/core/task_results.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void task_results_t::clear() {
  reserved_text.clear();
  entries.clear();
}

SONARO_PROFILE_END
}  // namespace sonaro
