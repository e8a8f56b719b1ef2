/*
 * Forwards the platform's calls to one queue engine and turns what escapes into a status.
 * Operations that take pointers refuse null before anything else, and those that answer a status
 * run inside shielded, on their own copy of the engine pointer. initialize wraps the notifier in a
 * bridge that the engine owns and the component only watches, so the destructor can cut the
 * platform off even while an engine call is running. set_log_handler wraps its handler likewise
 * but keeps no reference here.
 */
#include "sorvik1/recognition_component.h"

#include <exception>
#include <utility>

#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/register_engine_types.h"
#include "sorvik1/component_failure.h"
#include "sorvik1/log_handler_bridge.h"
#include "sorvik1/notifier_bridge.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

namespace {
constexpr int kQueueEngine = 4;
constexpr int kConsoleLevel = 2;  // INFO and ERROR
}  // namespace

RecognitionComponent::RecognitionComponent() : engine(sonaro_sdk::create_asr_engine(kQueueEngine)) {
  engine->set_log_params(false, kConsoleLevel, std::string());
}

RecognitionComponent::~RecognitionComponent() {
  // An exception leaving a destructor would end the process, so failures stop at the log.
  try {
    engine->set_log_handler(nullptr);
    // The platform may free its notifier once this Release returns, even
    // when a call in progress on this thread still holds the engine.
    if (const std::shared_ptr<NotifierBridge> bridge = notifier_bridge.lock()) bridge->let_go();
    // Drops only the component's reference: an operation still on the stack has its own copy, and
    // the engine then lasts until that copy goes.
    engine.reset();
  } catch (const std::exception& e) {
    log_failure("release", e.what());
  } catch (...) {
    log_failure("release", "unknown exception");
  }
}

std::int32_t RecognitionComponent::initialize(const std::string& model_path, const int& workers,
                                              IRecognitionNotifier* notifier) {
  if (notifier == nullptr) return null_argument("initialize", "notifier");
  return shielded("initialize", [&] {
    // A callback during the call may release this component and destroy the member, and the copy
    // keeps the engine alive until the call returns. For the same reason no member may be touched
    // after the engine call.
    const auto e = engine;
    // Every module's processor types must be known before a pipeline binds.
    sonaro_sdk::register_engine_types();
    auto bridge = std::make_shared<NotifierBridge>(notifier);
    // Stored before the engine runs, so a Release made inside initialize finds this bridge. Being
    // weak, it expires with the last owner, and the destructor then skips let_go.
    notifier_bridge = bridge;
    return e->initialize(model_path, workers, std::move(bridge));
  });
}

std::int32_t RecognitionComponent::create_stream_task(int* id, RecognitionRequest* request) {
  // With both pointers null, the task id is the one reported.
  if (id == nullptr) return null_argument("create_stream_task", "task id");
  if (request == nullptr) return null_argument("create_stream_task", "request");
  return shielded("create_stream_task", [&] {
    const auto e = engine;
    return e->create_stream_task(id, *request);
  });
}

std::int32_t RecognitionComponent::push_buffer(int id, const std::vector<float>* samples) {
  if (samples == nullptr) return null_argument("push_buffer", "samples");
  return shielded("push_buffer", [&] {
    const auto e = engine;
    return e->push_buffer(id, *samples);
  });
}

std::int32_t RecognitionComponent::end_stream(int id, bool reset) {
  return shielded("end_stream", [&] {
    const auto e = engine;
    return e->end_stream(id, reset);
  });
}

std::int32_t RecognitionComponent::change_params(int id, RecognitionRequest* request) {
  if (request == nullptr) return null_argument("change_params", "request");
  return shielded("change_params", [&] {
    const auto e = engine;
    return e->change_params(id, *request);
  });
}

std::int32_t RecognitionComponent::wait_task(int id) {
  return shielded("wait_task", [&] {
    const auto e = engine;
    return e->wait_task(id);
  });
}

std::int32_t RecognitionComponent::set_log_handler(IRecognitionLogHandler* handler) {
  if (handler == nullptr) return null_argument("set_log_handler", "log handler");
  return shielded("set_log_handler", [&] {
    const auto e = engine;
    // Each call builds a new bridge, even for the same handler, and captures the process data of
    // the installing thread.
    return e->set_log_handler(std::make_shared<LogHandlerBridge>(handler));
  });
}

std::int32_t RecognitionComponent::load_component(const std::string& path,
                                                  const std::string& name,
                                                  const std::string& kinds) {
  return shielded("load_component", [&] {
    const auto e = engine;
    return e->load_component(path, name, kinds);
  });
}

std::int32_t RecognitionComponent::create_lm_component(
    std::string name, std::string base_name, const std::vector<RecognitionPhrase>& phrases,
    bool flag) {
  return shielded("create_lm_component", [&] {
    // Copied inside the shield, so a shortage of memory here answers 10 instead of escaping.
    std::vector<sonaro::phrase_t> engine_phrases;
    engine_phrases.reserve(phrases.size());
    for (const RecognitionPhrase& p : phrases) engine_phrases.push_back({p.text, p.weight});
    const auto e = engine;
    return e->create_lm_component(std::move(name), std::move(base_name), engine_phrases, flag);
  });
}

std::int32_t RecognitionComponent::unload_component(const std::string& name,
                                                    const std::string& kinds) {
  return shielded("unload_component", [&] {
    const auto e = engine;
    return e->unload_component(name, kinds);
  });
}

std::int32_t RecognitionComponent::merge(const std::string& a, const std::string& b,
                                         const std::string& c) {
  return shielded("merge", [&] {
    const auto e = engine;
    return e->merge(a, b, c);
  });
}

// shielded answers a status and cannot carry a list, so the catches are repeated here. A shortage
// of memory is logged like other exceptions, and the caller gets an empty list.
std::vector<std::string> RecognitionComponent::supported_versions() {
  try {
    const auto e = engine;
    return e->supported_versions();
  } catch (const std::exception& ex) {
    log_failure("supported_versions", ex.what());
  } catch (...) {
    log_failure("supported_versions", "unknown exception");
  }
  return {};
}

SONARO_PROFILE_END
}  // namespace sorvik1
