#pragma once
// The client's receiver of results, implemented by the client. Called on the
// thread that runs the recogniser (a pool thread, an asynchronous run, or
// the caller of end_stream), with the recogniser's run lock held: calls back
// into the same engine from notify() are refused (status 5).

#include <vector>

#include "sonaro/engine/asr_result.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class client_notifier_t {
 public:
  virtual ~client_notifier_t() = default;
  // `code`: 0 final results, 1 partial results, -2 the pipeline gave no
  // decoder message, -3 out of memory, -1 any other failure.
  virtual void notify(int task_id, int code, std::vector<asr_result_t>& results) = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
