#pragma once
#include "sonaro/core/task_results.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Receives the results of a recogniser.
//
// notify() is called on the thread that runs the recogniser's pull loop (a
// pool thread, or the caller of end_stream) WITH THE RECOGNISER'S RUN LOCK
// HELD. A notifier must not call back into the same recogniser from inside
// notify(): such calls are refused with ASR_INCORRECT_USE instead of
// deadlocking. Hand the work to another thread if it needs the recogniser.
class asr_base_notifier_t {
 public:
  virtual ~asr_base_notifier_t() = default;
  // `code` is the recogniser state (1, 2, 4) or an error (-1, -10).
  virtual void notify(int task_id, int code, task_results_t results) = 0;
  // The same, leaving in `results` the storage of what the notifier only
  // read, for the recogniser to build its next results in. By default the
  // results are handed to notify().
  virtual void notify_lent(int task_id, int code, task_results_t& results) {
    notify(task_id, code, std::move(results));
  }
  // A cumulative notifier leaves the final results in the recogniser until
  // get_result reads them (state 2 until then).
  virtual bool is_cumulative() const = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
