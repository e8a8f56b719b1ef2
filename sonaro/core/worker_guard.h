#pragma once
// How a job on a worker thread answers an exception: it logs it and hands
// the code to `fail`, which notifies and cancels the task and answers the
// job's status. std::bad_alloc releases the memory reserve first; an
// exception of a foreign type is answered like any other.

#include <new>

#include "sonaro/core/asr_status.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/task_results.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Tells the notifier of a failed job; a notifier that throws as well must
// not stop the task from being cancelled afterwards.
template <typename Notifier>
void notify_failure(const Notifier& notifier, int task_id, asr_status_t code) {
  if (!notifier) return;
  try {
    notifier->notify(task_id, code, task_results_t{});
  } catch (...) {
    SONARO_LOG(LOG_ERROR) << "Exception at worker. ex: the notifier failed too";
  }
}

template <typename Work, typename Fail>
asr_status_t run_guarded(Work&& work, Fail&& fail) {
  try {
    return static_cast<asr_status_t>(work());
  } catch (const runtime_exception& e) {
    SONARO_LOG(LOG_ERROR) << "Runtime error: " << e.what();
    return fail(ASR_ERROR);
  } catch (const incorrect_use_exception& e) {
    SONARO_LOG(LOG_ERROR) << "Incorrect library using. Please check params and config: " << e.what();
    return fail(ASR_INCORRECT_USE);
  } catch (const std::bad_alloc& e) {
    memory_reserve_t::instance().release();
    SONARO_LOG(LOG_ERROR) << "Out of memory. Please use light model. ex: " << e.what();
    return fail(ASR_OUT_OF_MEMORY);
  } catch (const std::exception& e) {
    SONARO_LOG(LOG_ERROR) << "Exception at worker. ex: " << e.what();
    return fail(ASR_ERROR);
  } catch (...) {
    // Left uncaught it would keep the task's worker busy for good.
    SONARO_LOG(LOG_ERROR) << "Exception at worker. ex: unknown exception";
    return fail(ASR_ERROR);
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
