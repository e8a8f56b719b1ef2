#pragma once
// The component object the provider hands out: one queue engine (kind 4)
// whose operations it forwards one to one. Nothing leaves an operation as an
// exception: whatever escapes the engine is logged and answered with 5, a
// null pointer argument with 12.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/atl_com_object.h"
#include "sonaro/engine/asr_engine.h"
#include "sorvik1/recognition_interfaces.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

class NotifierBridge;

class RecognitionComponent : public atl::CComObjectRoot, public IRecognitionComponent {
 public:
  using interfaces = atl::interface_list<IRecognitionComponent>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kRefused;

  // Creates the engine and points its log at the console at INFO level
  // until a handler is installed. Throws when the engine cannot be made.
  RecognitionComponent();
  // Installs an empty log handler (which silences the process-wide engine
  // log), lets go of the platform's notifier and releases the engine. A
  // release made inside a callback of one of this component's calls (the
  // call still holds the engine) leaves the engine to that call's return,
  // but the platform's notifier and log handler are let go of here.
  ~RecognitionComponent();

  std::int32_t initialize(const std::string& model_path, const int& workers,
                          IRecognitionNotifier* notifier) override;
  std::int32_t create_stream_task(int* id, RecognitionRequest* request) override;
  std::int32_t push_buffer(int id, const std::vector<float>* samples) override;
  std::int32_t end_stream(int id, bool reset) override;
  std::int32_t change_params(int id, RecognitionRequest* request) override;
  std::int32_t wait_task(int id) override;
  std::int32_t set_log_handler(IRecognitionLogHandler* handler) override;
  std::int32_t load_component(const std::string& path, const std::string& name,
                              const std::string& kinds) override;
  std::int32_t create_lm_component(std::string name, std::string base_name,
                                   const std::vector<RecognitionPhrase>& phrases,
                                   bool flag) override;
  std::int32_t unload_component(const std::string& name, const std::string& kinds) override;
  std::int32_t merge(const std::string& a, const std::string& b, const std::string& c) override;
  std::vector<std::string> supported_versions() override;

 private:
  std::shared_ptr<sonaro_sdk::asr_engine_t> engine;
  // The bridge of the latest initialize, while the engine keeps it.
  std::weak_ptr<NotifierBridge> notifier_bridge;
};

SONARO_PROFILE_END
}  // namespace sorvik1
