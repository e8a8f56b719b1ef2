/*
 * Runs engine operations as guarded calls on a recogniser and a model, turning their numeric codes
 * and exceptions into ENGINE_ statuses. Initialization loads the model, builds the recogniser over
 * it and fills the shared members; operations that find the one they need empty log an error and
 * stop. A task is added, given parameters and started, and later calls name it by id. A returned
 * code is mapped through a table, while an exception runs the operation's cleanup, if it has one.
 */
#include "sonaro/engine/engine_base.h"

#include <atomic>
#include <iomanip>
#include <initializer_list>
#include <new>
#include <sstream>
#include <utility>

#include "sonaro/core/asr_task.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/lm_component_parts.h"
#include "sonaro/core/log.h"
#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/rec_params.h"
#include "sonaro/engine/asr_log_handler.h"
#include "sonaro/engine/engine_status.h"
#include "sonaro/engine/instruction_set_probe.h"
#include "sonaro/engine/make_asr_results.h"
#include "sonaro/engine/pushed_samples.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN
namespace {

using sonaro::LOG_DEBUG;
using sonaro::LOG_ERROR;

constexpr const char* kRuntime = "Runtime error: ";
constexpr const char* kMisuse = "Incorrect library using. Please check params and config: ";
constexpr const char* kMemory = "Out of memory. Please use light model. ex: ";

using cleanup_t = std::function<void()>;

// Both steps are shielded: an exception in logging does not skip the cleanup, and one in the
// cleanup does not replace the status of the first failure.
int32_t failed(int32_t status, const char* prefix, const char* text, const cleanup_t& cleanup) {
  try {
    SONARO_LOG(LOG_ERROR) << prefix << text;
  } catch (...) {
    // Nothing is left to report with.
  }
  if (!cleanup) return status;
  try {
    cleanup();
  } catch (const std::exception& e) {
    try {
      SONARO_LOG(LOG_ERROR) << kRuntime << "cleanup after the failure failed: " << e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  return status;
}

// The frame of every operation: nothing escapes, every failure is logged
// once and answered with its status; `cleanup` then undoes what the failed
// operation left (a task, a component).
template <typename Body>
int32_t guarded(Body&& body, const cleanup_t& cleanup = {}) {
  try {
    // A status returned by the body goes straight to the caller without running the cleanup, so a
    // body that fails by code must undo its own work, as recognize_file does with cancel_task.
    return body();
  } catch (const sonaro::runtime_exception& e) {
    return failed(ENGINE_FAILURE, kRuntime, e.what(), cleanup);
  } catch (const sonaro::incorrect_use_exception& e) {
    return failed(ENGINE_NOT_INITIALIZED, kMisuse, e.what(), cleanup);
  } catch (const std::bad_alloc& e) {
    // The reserve is freed before failed() runs, because logging and cleanup may need memory
    // themselves. This handler must stay above the std::exception one, which would also match
    // bad_alloc and skip the release.
    sonaro::memory_reserve_t::instance().release();
    return failed(ENGINE_OUT_OF_MEMORY, kMemory, e.what(), cleanup);
  } catch (const std::exception& e) {
    return failed(ENGINE_FAILURE, kRuntime, e.what(), cleanup);
  } catch (...) {
    return failed(ENGINE_FAILURE, kRuntime, "unknown exception", cleanup);
  }
}

// `r` mapped by the first pair whose first is r, else `otherwise`.
int32_t map_status(int r, std::initializer_list<std::pair<int, int32_t>> table, int32_t otherwise) {
  // With the table {{-5, ENGINE_NOT_FOUND}, {-2, ENGINE_REFUSED}} and ENGINE_FAILURE as otherwise,
  // r = -2 gives ENGINE_REFUSED and r = -7 gives ENGINE_FAILURE.
  for (const auto& [from, to] : table) {
    if (r == from) return to;
  }
  return otherwise;
}

// Called as an operation begins, so that a reserve given up by an earlier out-of-memory failure is
// back before new work starts.
void rearm() { sonaro::memory_reserve_t::instance().allocate(); }

std::shared_ptr<sonaro::asr_buf_task_t> buf_task(bool stream, const std::vector<float>* samples, bool final,
                                                 const request_t* request) {
  auto t = std::make_shared<sonaro::asr_buf_task_t>();
  t->stream = stream;
  if (samples) {
    t->samples = *samples;
    report_repairs("recognize_buffer", bring_into_range(t->samples), t->samples.size());
  }
  t->final = final;
  if (request) t->params = sonaro::rec_params_from_request(*request);
  return t;
}

void check_id_pointer(const int* id) {
  if (!id) throw sonaro::incorrect_use_exception("Task id pointer is null.");
}

}  // namespace

// A virtual call in a destructor resolves to this class's own release, not to a derived override.
// The guard inside it keeps exceptions from leaving the destructor.
engine_base_t::~engine_base_t() { release(); }

int32_t engine_base_t::asr_missing() {
  SONARO_LOG(LOG_ERROR) << "ASR not initialized... Please initialize ASR before using";
  return ENGINE_NOT_INITIALIZED;
}

int32_t engine_base_t::model_missing() {
  SONARO_LOG(LOG_ERROR) << "Model not initialized... Please initialize model (initialize method) with base model";
  return ENGINE_NOT_INITIALIZED;
}

// Ignores 0 and an engine with no recogniser, so a cleanup can pass 0 when the caller gave no id
// pointer.
void engine_base_t::cancel_task(int id) {
  if (asr && id != 0) asr->cancel(id);
}

// Each part is tested and then reset, so a second call, such as the destructor's after an explicit
// release, finds nothing to do. The model goes last because the recogniser was built over it.
void engine_base_t::drop_all() {
  if (asr) {
    // Here 0 stands for all tasks, which is why the call bypasses cancel_task.
    asr->cancel(0);
    asr.reset();
  }
  if (adapter) {
    // reset() only drops this engine's reference. Recogniser threads may still hold the adapter,
    // so the way to the client is cut first.
    adapter->cut_off();
    adapter.reset();
  }
  if (model) {
    model->release();
    model.reset();
  }
}

int32_t engine_base_t::initialize_base(const std::string& model_path) {
  rearm();
  sonaro::log_t::instance().write_banner();
  if (current_instruction_set() == 0) return ENGINE_NO_SSE2;
  model = std::make_shared<sonaro::model_t>();
  const int r = model->load(model_path, true, "config.json");
  return map_status(r, {{sonaro::MODEL_NOT_LOADED, ENGINE_NOT_FOUND}, {sonaro::MODEL_DEPRECATED, ENGINE_LEGACY}},
                    ENGINE_OK);
}

// Also serves a repeated call. The new model takes its place first, but the recogniser is built in
// a local and replaces the old one only when finished; if building throws, the cleanup drops
// everything.
int32_t engine_base_t::initialize_with(const std::string& model_path, std::shared_ptr<client_notifier_t> notifier,
                                       const recogniser_maker_t& make) {
  return guarded(
      [&] {
        register_engine_types();
        if (const int32_t code = initialize_base(model_path)) {
          // Neither the old recogniser nor a half-made model may stay in use.
          drop_all();
          return code;
        }
        auto made_adapter = std::make_shared<asr_notifier_t>(notifier);
        std::shared_ptr<sonaro::asr_base_t> made = make(model, made_adapter);
        asr = std::move(made);
        // The exchange keeps the old adapter alive until it is cut off, so lingering threads of
        // the replaced recogniser no longer reach the client. On a first call old is null.
        if (const auto old = std::exchange(adapter, std::move(made_adapter))) old->cut_off();
        return static_cast<int32_t>(ENGINE_OK);
      },
      [this] { drop_all(); });
}

int32_t engine_base_t::initialize(const std::string&, const int&, std::shared_ptr<client_notifier_t>) {
  // Only the engine kinds know their recogniser.
  SONARO_LOG(LOG_ERROR) << kMisuse << "engine kind without a recogniser";
  return ENGINE_NOT_INITIALIZED;
}

int32_t engine_base_t::release() {
  return guarded([&] {
    rearm();
    drop_all();
    return static_cast<int32_t>(ENGINE_OK);
  });
}

int32_t engine_base_t::create_stream_task(int* id, request_t& request) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        check_id_pointer(id);
        int r = asr->add_task(buf_task(true, nullptr, false, &request), id);
        if (r != 0) return map_status(r, {{-5, ENGINE_NOT_FOUND}, {-2, ENGINE_REFUSED}, {-11, ENGINE_LEGACY}},
                                      ENGINE_FAILURE);
        int32_t status = ENGINE_OK;
        // r now holds the code of set_params, so the table below does not read add_task's. An
        // empty request goes directly to start; a failed set_params skips it.
        if (!request.empty() && (r = asr->set_params(*id, request)) != 0) {
          status = map_status(r, {{-3, ENGINE_NO_TASK}}, ENGINE_FAILURE);
        } else if (asr->start(*id) != 0) {
          status = ENGINE_FAILURE;
        }
        // The task holds a worker: give it back.
        if (status != ENGINE_OK) cancel_task(*id);
        return status;
      },
      [&] { cancel_task(id ? *id : 0); });
}

int32_t engine_base_t::push_buffer(int id, const std::vector<float>& samples) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        // A buffer in range (every buffer of a sound source) is passed on
        // uncopied; only a bad one is mended in a copy.
        int r = 0;
        if (samples_in_range(samples)) {
          r = asr->push_samples(id, samples);
        } else {
          std::vector<float> mended = samples;
          report_repairs("push_buffer", bring_into_range(mended), mended.size());
          r = asr->push_samples(id, mended);
        }
        // Codes 0, 1 and 4 are all success to the caller. A code of -3 gives ENGINE_NO_TASK
        // without cancelling; only an exception cancels the task.
        return map_status(r, {{0, ENGINE_OK}, {1, ENGINE_OK}, {4, ENGINE_OK}, {-3, ENGINE_NO_TASK}}, ENGINE_FAILURE);
      },
      [&] { cancel_task(id); });
}

int32_t engine_base_t::end_stream(int id, bool reset) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        // The recogniser may run on this very thread, so the client's notify can be called before
        // this line returns.
        const int r = asr->end_stream(id, reset);
        return map_status(r, {{0, ENGINE_OK}, {-3, ENGINE_NO_TASK}}, ENGINE_FAILURE);
      },
      [&] { cancel_task(id); });
}

int32_t engine_base_t::change_params(int id, request_t& request) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        // The task built here only carries the new parameters to change_lm for the existing id; it
        // holds no samples and is neither added nor started by this method.
        const int r = asr->change_lm(id, buf_task(true, nullptr, false, &request));
        return map_status(r, {{0, ENGINE_OK}, {-3, ENGINE_NO_TASK}, {-5, ENGINE_NOT_FOUND}, {-2, ENGINE_REFUSED}},
                          ENGINE_FAILURE);
      },
      [&] { cancel_task(id); });
}

int32_t engine_base_t::recognize_file(int* id, const std::string& path, request_t& request) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        check_id_pointer(id);
        auto task = std::make_shared<sonaro::asr_file_task_t>();
        task->stream = false;
        task->path = path;
        task->params = sonaro::rec_params_from_request(request);
        int r = asr->add_task(task, id);
        if (r != 0) {
          // The same number means different things by call: -3 from add_task is
          // ENGINE_FILE_REFUSED here, while -3 from set_params below is ENGINE_NO_TASK, so the two
          // tables cannot be merged.
          return map_status(r,
                            {{-11, ENGINE_LEGACY},
                             {-5, ENGINE_NOT_FOUND},
                             {-4, ENGINE_FILE_UNREADABLE},
                             {-3, ENGINE_FILE_REFUSED},
                             {-2, ENGINE_REFUSED}},
                            ENGINE_FAILURE);
        }
        int32_t status = ENGINE_OK;
        if (!request.empty() && (r = asr->set_params(*id, request)) != 0) {
          status = map_status(r, {{-3, ENGINE_NO_TASK}}, ENGINE_FAILURE);
        } else {
          r = asr->start(*id);
          // A 1 from start is also success here, while create_stream_task accepts only 0 and
          // recognize_buffer accepts 4 as well.
          if (r != 0 && r != 1) status = ENGINE_FAILURE;
        }
        // Failures by code do not reach the cleanup in guarded, so the task already added is
        // cancelled here.
        if (status != ENGINE_OK) cancel_task(*id);
        return status;
      },
      [&] { cancel_task(id ? *id : 0); });
}

int32_t engine_base_t::recognize_buffer(int* id, const std::vector<float>& samples, request_t& request) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        check_id_pointer(id);
        int r = asr->add_task(buf_task(false, &samples, true, &request), id);
        if (r != 0) return map_status(r, {{-5, ENGINE_NOT_FOUND}, {-2, ENGINE_REFUSED}}, ENGINE_FAILURE);
        int32_t status = ENGINE_OK;
        if (!request.empty() && (r = asr->set_params(*id, request)) != 0) {
          status = map_status(r, {{-3, ENGINE_NO_TASK}}, ENGINE_FAILURE);
        } else {
          r = asr->start(*id);
          if (r != 0 && r != 1 && r != 4) status = ENGINE_FAILURE;
        }
        if (status != ENGINE_OK) cancel_task(*id);
        return status;
      },
      [&] { cancel_task(id ? *id : 0); });
}

int32_t engine_base_t::get_result(int id, std::vector<asr_result_t>& results) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        // Results are collected in a local store and converted last, so a failure code from the
        // recogniser leaves the caller's vector as it was.
        sonaro::task_results_t store;
        const int r = asr->get_result(id, store);
        if (r != 0) return map_status(r, {{-3, ENGINE_NO_TASK}}, ENGINE_FAILURE);
        std::ostringstream timing;
        // Timings are joined into one line with two decimals: a part named x that took 0.128
        // seconds is written as x:0.13 and a semicolon.
        timing << std::fixed << std::setprecision(2);
        for (const auto& [name, seconds] : store.timings) timing << name << ":" << seconds << "; ";
        SONARO_LOG(LOG_DEBUG) << "\t" << timing.str() << "\n";
        make_asr_results(store, id, results);
        return static_cast<int32_t>(ENGINE_OK);
      },
      [&] { cancel_task(id); });
}

int32_t engine_base_t::wait_task(int id) {
  return guarded(
      [&] {
        rearm();
        if (!asr) return asr_missing();
        const int r = asr->wait(id);
        return map_status(r,
                          {{0, ENGINE_OK},
                           {-9, ENGINE_OUT_OF_MEMORY},
                           {-5, ENGINE_NOT_FOUND},
                           {-3, ENGINE_NO_TASK},
                           {-10, ENGINE_NOT_INITIALIZED}},
                          ENGINE_FAILURE);
      },
      [&] { cancel_task(id); });
}

int32_t engine_base_t::get_rtf(float* rtf) {
  return guarded([&] {
    rearm();
    if (!asr) return asr_missing();
    if (!rtf) throw sonaro::incorrect_use_exception("Real-time factor pointer is null.");
    *rtf = asr->get_rtf();
    return static_cast<int32_t>(ENGINE_OK);
  });
}

int32_t engine_base_t::set_log_params(bool to_file, int level, std::string name) {
  return guarded([&] {
    rearm();
    // The log is one shared instance, so these settings reach beyond this engine, and they can be
    // made before initialize because neither asr nor model is used.
    sonaro::log_t& log = sonaro::log_t::instance();
    log.level = level;
    log.to_file = to_file ? 1 : 0;
    log.set_name(std::move(name));
    return static_cast<int32_t>(ENGINE_OK);
  });
}

int32_t engine_base_t::set_log_handler(std::shared_ptr<client_log_handler_t> handler) {
  return guarded([&] {
    rearm();
    sonaro::log_t::instance().set_handler(std::make_shared<asr_log_handler_t>(std::move(handler)));
    return static_cast<int32_t>(ENGINE_OK);
  });
}

int32_t engine_base_t::load_component(std::string path, std::string name, std::string kinds) {
  return guarded(
      [&] {
        rearm();
        if (!model) return model_missing();
        const int r = model->load_component(path, name, kinds);
        return map_status(r,
                          {{0, ENGINE_OK}, {-5, ENGINE_NOT_FOUND}, {-11, ENGINE_LEGACY}, {-2, ENGINE_REFUSED}},
                          ENGINE_FAILURE);
      },
      [&] {
        // Runs only after an exception, when the component may be partly loaded; a returned
        // failure code does not unload anything here.
        if (model) model->unload_component(name, kinds);
      });
}

int32_t engine_base_t::create_lm_component(std::string name, std::string base_name,
                                           const std::vector<sonaro::phrase_t>& phrases, bool flag) {
  return guarded(
      [&] {
        rearm();
        if (!model) return model_missing();
        if (!model->has_component("dec", base_name)) return static_cast<int32_t>(ENGINE_NOT_FOUND);
        auto params = std::make_shared<sonaro::lm_extra_params_t>();
        params->from_phrases = true;
        params->phrases = phrases;
        params->fixed = flag;
        // base must stay in scope while parts is used, since parts is a plain pointer into the
        // object that base holds.
        const auto base = model->get_component("dec", base_name, "", nullptr);
        const auto* parts = dynamic_cast<const sonaro::lm_component_parts_t*>(base.get());
        // The cast gives null when the component exists but lacks the language model interface.
        // The status equals that of an unknown base; the log line tells the two apart.
        if (!parts) {
          SONARO_LOG(LOG_ERROR) << "LM component is not created. Component '" << base_name
                                << "' is not a language model.";
          return static_cast<int32_t>(ENGINE_NOT_FOUND);
        }
#if SONARO_LEGACY
        params->gr2sym = parts->grapheme_rules();
        params->ext_dict = parts->extension_dictionary();
        params->stop_words_component = parts->stop_words_component();
#else
        params->dict = parts->subword_dictionary();
        params->stop_component = parts->stop_words_component();
#endif
        params->base_name = base_name;
        const int r = model->create_lm_component(name, params);
        return map_status(r,
                          {{0, ENGINE_OK}, {-5, ENGINE_NOT_FOUND}, {-2, ENGINE_REFUSED}, {-11, ENGINE_LEGACY}},
                          ENGINE_FAILURE);
      },
      [&] {
        if (model) model->unload_component(name, "dec");
      });
}

// Ignores its arguments and changes nothing. It has its own try because guarded would turn a
// logging exception into a different status.
int32_t engine_base_t::merge(std::string, std::string, std::string) {
  try {
    SONARO_LOG(LOG_ERROR) << "Merge method is deprecated. Use combination of lm model like this: base;add1;add2";
  } catch (...) {
    // The answer is the same whether the line was written or not.
  }
  return ENGINE_LEGACY;
}

int32_t engine_base_t::unload_component(std::string name, std::string kinds) {
  return guarded([&] {
    rearm();
    if (!model) return model_missing();
    const int r = model->unload_component(name, kinds);
    return map_status(r, {{0, ENGINE_OK}, {-5, ENGINE_NOT_FOUND}}, ENGINE_FAILURE);
  });
}

#if SONARO_LEGACY
namespace {

std::atomic<engine_base_t::self_test_runner_t>& self_test_slot() {
  static std::atomic<engine_base_t::self_test_runner_t> runner{nullptr};
  return runner;
}

}  // namespace

void engine_base_t::install_self_test(self_test_runner_t runner) {
  // Pairs with the acquire load in self_test, so a thread that sees the pointer also sees what was
  // written before it was installed.
  self_test_slot().store(runner, std::memory_order_release);
}

int32_t engine_base_t::self_test() {
  return guarded(
      [&] {
        rearm();
        if (!model) return model_missing();
        if (!asr) return asr_missing();
        const self_test_runner_t runner = self_test_slot().load(std::memory_order_acquire);
        if (!runner) throw sonaro::incorrect_use_exception("Self-test is not installed");
        return runner(*model, *asr);
      },
      [this] {
        // A test that threw leaves no task id to name, so all tasks are cancelled; the call is
        // direct because cancel_task ignores 0.
        if (asr) asr->cancel(0);
      });
}
#endif

// Returns a list and not a status, so guarded does not fit. The out-of-memory steps are repeated
// by hand, and the answer is then an empty list, which needs no allocation.
std::vector<std::string> engine_base_t::supported_versions() {
  try {
#if SONARO_LEGACY
    return {"1"};
#else
    return {"2"};
#endif
  } catch (const std::bad_alloc& e) {
    sonaro::memory_reserve_t::instance().release();
    failed(ENGINE_OUT_OF_MEMORY, kMemory, e.what(), {});
    return {};
  }
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
