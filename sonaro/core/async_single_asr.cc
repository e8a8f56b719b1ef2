#include "sonaro/core/async_single_asr.h"

#include "sonaro/core/worker_guard.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

async_single_asr_t::~async_single_asr_t() {
  // The run uses this object: it must end before the base part goes.
  if (run_future.valid()) run_future.wait();
}

template <typename F>
asr_status_t async_single_asr_t::guarded(int id, F&& work) {
  return run_guarded(std::forward<F>(work), [this, id](asr_status_t code) {
    notify_failure(notifier, id, code);
    single_asr_t::cancel(0);
    return code;
  });
}

template <typename F>
void async_single_asr_t::launch(int id, F&& work) {
  // Always on its own thread: a deferred run would never be executed.
  std::future<asr_status_t> next =
      std::async(std::launch::async, [this, id, work = std::forward<F>(work)] { return guarded(id, work); });
  // Releasing the previous run's future waits for that run to end.
  run_future = std::move(next);
}

int async_single_asr_t::start(int id) {
  if (called_from_notification()) return ASR_INCORRECT_USE;
  if (id != task_id()) return ASR_WRONG_TASK;
  launch(id, [this, id] { return single_asr_t::start(id); });
  return ASR_OK;
}

int async_single_asr_t::push(int id, std::shared_ptr<asr_base_task_t> task) {
  if (called_from_notification()) return ASR_INCORRECT_USE;
  if (id != task_id()) return ASR_WRONG_TASK;
  if (const int r = single_asr_t::push(id, std::move(task))) return r;
  launch(id, [this, id] { return single_asr_t::run(id); });
  return ASR_OK;
}

int async_single_asr_t::end_stream(int id, bool reset) {
  if (called_from_notification()) return ASR_INCORRECT_USE;
  if (id != task_id()) return ASR_WRONG_TASK;
  if (!reset) {
    // A run still going would otherwise make a second final pass after this
    // one, notifying the final result twice.
    if (const int r = wait(id)) return r;
  }
  return single_asr_t::end_stream(id, reset);
}

int async_single_asr_t::get_result(int id, task_results_t& out) {
  if (called_from_notification()) return ASR_INCORRECT_USE;
  if (id != task_id()) return ASR_WRONG_TASK;
  if (const int r = wait(id)) return r;
  return single_asr_t::get_result(id, out);
}

int async_single_asr_t::wait(int id) {
  if (called_from_notification()) return ASR_INCORRECT_USE;
  if (id != 0 && id != task_id()) return ASR_WRONG_TASK;
  if (!run_future.valid()) return ASR_OK;
  std::future<asr_status_t> f = std::move(run_future);
  return f.get();
}

SONARO_PROFILE_END
}  // namespace sonaro
