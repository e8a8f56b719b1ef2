#include "sonaro/core/async_single_asr.h"

#include "sonaro/core/worker_guard.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

async_single_asr_t::~async_single_asr_t() {
  if (!run_thread.joinable()) return;
  if (run_thread.get_id() == std::this_thread::get_id()) {
    // The run's own reference was the last one: its work is done and the
    // thread touches nothing of this object any more, but cannot join itself.
    run_thread.detach();
  } else {
    // The run uses this object: it must end before the base part goes.
    run_thread.join();
  }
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
  // Always on its own thread: a deferred run would never be executed. Not
  // std::async: its shared state joins the thread when released, so a last
  // release inside the run's notification would wait for itself.
  std::promise<asr_status_t> done;
  std::future<asr_status_t> next = done.get_future();
  std::thread thread([self = weak_from_this().lock(), this, id, work = std::forward<F>(work),
                      done = std::move(done)]() mutable { done.set_value(guarded(id, work)); });
  // Two runs never overlap: the previous one ends before the new one counts.
  if (run_thread.joinable()) run_thread.join();
  run_future = std::move(next);
  run_thread = std::move(thread);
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
