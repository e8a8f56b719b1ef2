#include "sonaro/core/task_results.h"

namespace sonaro {

void task_results_t::clear() {
  reserved_text.clear();
  entries.clear();
}

}  // namespace sonaro
