#pragma once
// The engine's outward interface: the one object through which a client
// initialises a model, creates recognition tasks, pushes audio, collects
// results and manages model components. Every operation answers a status of
// engine_status.h and lets no exception escape; failures are also logged.
// Task operations may be called from any thread; the recogniser guards its
// state. initialize and release replace the recogniser and must not overlap
// other calls on the same engine.
// Created by create_asr_engine.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sonaro/core/model_component.h"
#include "sonaro/engine/asr_result.h"
#include "sonaro/engine/client_log_handler.h"
#include "sonaro/engine/client_notifier.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

using request_t = std::unordered_map<std::string, std::string>;

class asr_engine_t {
 public:
  virtual ~asr_engine_t() = default;

  // Loads the model archive and builds the recogniser. `workers` sizes the
  // pooled kinds (at least 1). Without a client notifier final results wait
  // for get_result. A failure leaves the engine uninitialised.
  virtual int32_t initialize(const std::string& model_path, const int& workers,
                             std::shared_ptr<client_notifier_t> notifier) = 0;
  // Lets go of the recogniser and the model, as destruction does. The
  // client notifier is released before either returns and never called
  // again, even when the release is made inside its notify.
  virtual int32_t release() = 0;
  // `id` in/out: 0 asks for a new identifier.
  virtual int32_t create_stream_task(int* id, request_t& request) = 0;
  virtual int32_t push_buffer(int id, const std::vector<float>& samples) = 0;
  virtual int32_t end_stream(int id, bool reset) = 0;
  virtual int32_t change_params(int id, request_t& request) = 0;
  virtual int32_t recognize_file(int* id, const std::string& path, request_t& request) = 0;
  virtual int32_t recognize_buffer(int* id, const std::vector<float>& samples, request_t& request) = 0;
  virtual int32_t get_result(int id, std::vector<asr_result_t>& results) = 0;
  virtual int32_t wait_task(int id) = 0;
  virtual int32_t set_log_params(bool to_file, int level, std::string name) = 0;
  virtual int32_t set_log_handler(std::shared_ptr<client_log_handler_t> handler) = 0;
  virtual int32_t load_component(std::string path, std::string name, std::string kinds) = 0;
  virtual int32_t create_lm_component(std::string name, std::string base_name,
                                      const std::vector<sonaro::phrase_t>& phrases, bool flag) = 0;
  virtual int32_t merge(std::string a, std::string b, std::string c) = 0;
  virtual int32_t unload_component(std::string name, std::string kinds) = 0;
#if SONARO_LEGACY
  // Recognises the model's test recording against its reference text: 0
  // passed, 4 error rate above the model's limit, 5 recognition failed, 6
  // the pipeline did not bind, 7 recording or reference unreadable, 8 no
  // test recording configured (10 and 12 as for every operation).
  virtual int32_t self_test() = 0;
#endif
  virtual int32_t get_rtf(float* rtf) = 0;
  virtual std::vector<std::string> supported_versions() = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
