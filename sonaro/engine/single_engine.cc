/*
 * Recognises synchronously: push_buffer copies the caller's samples, mends the copy, hands it over
 * with push and, if that went well, decodes with run on the same thread. Result codes and
 * exceptions from these steps are both turned into engine statuses.
 */
#include "sonaro/engine/single_engine.h"

#include <new>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/single_asr.h"
#include "sonaro/engine/engine_status.h"
#include "sonaro/engine/pushed_samples.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

// Logging can itself throw, for one when memory is out; that is swallowed so the caller still gets
// the status.
int32_t failed(int32_t status, const char* prefix, const char* text) {
  try {
    SONARO_LOG(sonaro::LOG_ERROR) << prefix << text;
  } catch (...) {
  }
  return status;
}

// The codes that count as success for push and run alike; after any other code from push, run is
// skipped and that code picks the status.
bool ran(int r) { return r == 0 || r == 1 || r == 4; }

}  // namespace

int32_t single_engine_t::initialize(const std::string& model_path, const int&,
                                    std::shared_ptr<client_notifier_t> notifier) {
  return initialize_with(model_path, std::move(notifier), [](auto model, auto adapter) {
    return std::make_shared<sonaro::single_asr_t>(std::move(model), std::move(adapter));
  });
}

// Recognises on the caller's thread; the task stays on failure (the caller
// decides whether to end it).
int32_t single_engine_t::push_buffer(int id, const std::vector<float>& samples) {
  try {
    if (!asr) return asr_missing();
    auto task = std::make_shared<sonaro::asr_buf_task_t>();
    task->stream = true;
    // Copied because the caller's samples are const and mending writes in place.
    task->samples = samples;
    // The order in which the arguments are evaluated does not matter: mending changes values,
    // never the size.
    report_repairs("push_buffer", bring_into_range(task->samples), task->samples.size());
    int r = asr->push(id, task);
    if (ran(r)) r = asr->run(id);
    if (ran(r)) return ENGINE_OK;
    return r == sonaro::ASR_WRONG_TASK ? ENGINE_NO_TASK : ENGINE_FAILURE;
  } catch (const sonaro::runtime_exception& e) {
    return failed(ENGINE_FAILURE, "Runtime error: ", e.what());
  } catch (const sonaro::incorrect_use_exception& e) {
    return failed(ENGINE_NOT_INITIALIZED, "Incorrect library using. Please check params and config: ", e.what());
  } catch (const std::bad_alloc& e) {
    // bad_alloc has to be caught ahead of std::exception, its base, or it would come back as
    // ENGINE_FAILURE. The release precedes failed, whose logging may need memory.
    sonaro::memory_reserve_t::instance().release();
    return failed(ENGINE_OUT_OF_MEMORY, "Out of memory. Please use light model. ex: ", e.what());
  } catch (const std::exception& e) {
    return failed(ENGINE_FAILURE, "Runtime error: ", e.what());
  } catch (...) {
    return failed(ENGINE_FAILURE, "Runtime error: ", "unknown exception");
  }
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
