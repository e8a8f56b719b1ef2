#pragma once
// A single recogniser whose pull loop runs on its own thread: start and push
// return before the pipeline has processed anything; wait and get_result
// collect the run. A start or push first waits for the previous run to end.
// start, push and wait must not be called for one recogniser from two
// threads at once; from inside a notification they answer ASR_INCORRECT_USE.
// Failures inside a run are logged, notified with their code and leave the
// recogniser idle; wait answers the code.
// Owned by a shared_ptr, the recogniser may be released from inside its own
// notification: each run keeps it alive until the run has ended.

#include <future>
#include <memory>
#include <thread>

#include "sonaro/core/single_asr.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class async_single_asr_t : public single_asr_t, public std::enable_shared_from_this<async_single_asr_t> {
 public:
  using single_asr_t::single_asr_t;
  ~async_single_asr_t() override;

  int start(int id) override;
  int push(int id, std::shared_ptr<asr_base_task_t> task) override;
  // Without reset, first collects the run in progress (its non-zero status
  // is answered without a final pass), so the final pass never races it.
  int end_stream(int id, bool reset) override;
  int get_result(int id, task_results_t& out) override;
  int wait(int id) override;

 private:
  template <typename F>
  asr_status_t guarded(int id, F&& work);
  template <typename F>
  void launch(int id, F&& work);

  std::future<asr_status_t> run_future;
  // The thread of the latest run; joined when the next run replaces it.
  std::thread run_thread;
};

SONARO_PROFILE_END
}  // namespace sonaro
