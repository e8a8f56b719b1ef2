#pragma once
// What the recognition component offers the platform and what it calls back
// on: the provider the platform creates by class identifier, the component
// it hands out, and the platform's two callback objects. All four are
// reference-counted in-process interfaces; strings cross as UTF-8
// std::string, results as the records of recognition_result.h.
//
// Status codes of the component operations are the engine's: 0 success,
// 4 refused, 5 failure, 6 model or component missing, 8 no such task,
// 10 out of memory, 11 no SSE2, 12 not initialised or a null argument,
// 13 legacy model and every merge. No operation throws.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/atl_com_ptr.h"
#include "platform/com/com_unknown.h"
#include "sorvik1/recognition_result.h"

namespace core {
class URL;
}

namespace sorvik1 {

// Recognition parameters and per-request options ("pipeline_name",
// "am_model", "lm_model", ...).
using RecognitionRequest = std::unordered_map<std::string, std::string>;
// One phrase of a phrase language model: text and weight. The interface's
// own record: both generations' components take it alike.
struct RecognitionPhrase {
  std::string text;
  float weight = 0.0f;
};

// Implemented by the platform. Called on the engine's threads (pool threads
// for pushed audio, the caller of end_stream for the final pass), each call
// inside a temporary process context of the library; `result` lives for the
// call only.
class IRecognitionNotifier : public IUnknown {
 public:
  virtual void Notify(std::int32_t task_id, const RecognitionResult* result) = 0;

 protected:
  ~IRecognitionNotifier() = default;
};

// Implemented by the platform. Called on whichever thread logs, never two at
// a time; `text` is UTF-8 as the engine logged it, valid for the call only.
class IRecognitionLogHandler : public IUnknown {
 public:
  virtual void Log(std::int32_t level, const std::string* text) = 0;  // 1 ERROR, 2 INFO, 3 DEBUG

 protected:
  ~IRecognitionLogHandler() = default;
};

class IRecognitionComponent : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{306A2273-1121-4117-859C-04F49923D43E}");

  // Loads the model archive and builds `workers` recognition workers;
  // results go to `notifier` (kept until the next initialize).
  virtual std::int32_t initialize(const std::string& model_path, const int& workers,
                                  IRecognitionNotifier* notifier) = 0;
  // `id` in and out: 0 asks for a new identifier.
  virtual std::int32_t create_stream_task(int* id, RecognitionRequest* request) = 0;
  // Copies the samples (16-bit PCM range) and returns at once.
  virtual std::int32_t push_buffer(int id, const std::vector<float>* samples) = 0;
  // Runs the final pass on the calling thread: the final result is notified
  // before it returns. `reset` drops the queued work instead.
  virtual std::int32_t end_stream(int id, bool reset) = 0;
  virtual std::int32_t change_params(int id, RecognitionRequest* request) = 0;
  // Blocks until the task's queued work has run (0: every task).
  virtual std::int32_t wait_task(int id) = 0;
  // The engine log is process-wide: the handler receives the lines of every
  // component of the process, and releasing any component silences it.
  virtual std::int32_t set_log_handler(IRecognitionLogHandler* handler) = 0;
  virtual std::int32_t load_component(const std::string& path, const std::string& name,
                                      const std::string& kinds) = 0;
  virtual std::int32_t create_lm_component(std::string name, std::string base_name,
                                           const std::vector<RecognitionPhrase>& phrases,
                                           bool flag) = 0;
  virtual std::int32_t unload_component(const std::string& name, const std::string& kinds) = 0;
  virtual std::int32_t merge(const std::string& a, const std::string& b,
                             const std::string& c) = 0;
  virtual std::vector<std::string> supported_versions() = 0;

 protected:
  ~IRecognitionComponent() = default;
};

class IRecognitionProvider : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{9B6B792A-E997-4AFA-86F2-6F7154AEF28D}");

  // A new, independent component (the only reference), or null when it
  // cannot be made. Writes the default model location into `location`
  // and 0 into `*out`.
  virtual atl::CComPtr<IRecognitionComponent> create(std::intptr_t* out, core::URL& location) = 0;

 protected:
  ~IRecognitionProvider() = default;
};

inline constexpr CLSID kRecognitionProviderClsid =
    com::guid("{3DF056A4-0E93-45B0-958A-D87515740D74}");
// The category the provider class implements: its interface's identifier.
inline constexpr GUID kRecognitionProviderCategory = IRecognitionProvider::iid;

}  // namespace sorvik1
