#pragma once
// The common engine: every operation of asr_engine_t over one recogniser and
// one model. The engine kinds differ only in the recogniser initialize
// builds.

#include <functional>
#include <memory>

#include "sonaro/core/asr_base.h"
#include "sonaro/core/model.h"
#include "sonaro/engine/asr_engine.h"
#include "sonaro/engine/asr_notifier.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class engine_base_t : public asr_engine_t {
 public:
  ~engine_base_t() override;

  int32_t initialize(const std::string& model_path, const int& workers,
                     std::shared_ptr<client_notifier_t> notifier) override;
  int32_t release() override;
  int32_t create_stream_task(int* id, request_t& request) override;
  int32_t push_buffer(int id, const std::vector<float>& samples) override;
  int32_t end_stream(int id, bool reset) override;
  int32_t change_params(int id, request_t& request) override;
  int32_t recognize_file(int* id, const std::string& path, request_t& request) override;
  int32_t recognize_buffer(int* id, const std::vector<float>& samples, request_t& request) override;
  int32_t get_result(int id, std::vector<asr_result_t>& results) override;
  int32_t wait_task(int id) override;
  int32_t set_log_params(bool to_file, int level, std::string name) override;
  int32_t set_log_handler(std::shared_ptr<client_log_handler_t> handler) override;
  int32_t load_component(std::string path, std::string name, std::string kinds) override;
  int32_t create_lm_component(std::string name, std::string base_name, const std::vector<sonaro::phrase_t>& phrases,
                              bool flag) override;
  int32_t merge(std::string a, std::string b, std::string c) override;
  int32_t unload_component(std::string name, std::string kinds) override;
#if SONARO_LEGACY
  int32_t self_test() override;
  // The test itself lives with the legacy generation's own sources, which
  // install it (register_engine_types) before an engine can run it.
  using self_test_runner_t = int32_t (*)(sonaro::model_t&, sonaro::asr_base_t&);
  static void install_self_test(self_test_runner_t runner);
#endif
  int32_t get_rtf(float* rtf) override;
  std::vector<std::string> supported_versions() override;

  std::shared_ptr<sonaro::asr_base_t> asr;  // empty until initialize succeeds
  std::shared_ptr<sonaro::model_t> model;
  // The recogniser's way to the client, cut off when the recogniser goes:
  // its threads may outlive the engine (a release inside a notification).
  std::shared_ptr<asr_notifier_t> adapter;

 protected:
  using recogniser_maker_t = std::function<std::shared_ptr<sonaro::asr_base_t>(
      std::shared_ptr<sonaro::model_t>, std::shared_ptr<asr_notifier_t>)>;

  // initialize of a kind: loads the model, then builds its recogniser.
  int32_t initialize_with(const std::string& model_path, std::shared_ptr<client_notifier_t> notifier,
                          const recogniser_maker_t& make);
  // The shared part: banner, instruction set, model. 0, 6, 11 or 13.
  int32_t initialize_base(const std::string& model_path);
  // Back to the uninitialised state: the recogniser, then the client's
  // notifier, then the model.
  void drop_all();
  // Cancels a task after a failure; 0 names no task (it would cancel all).
  void cancel_task(int id);
  int32_t asr_missing();
  int32_t model_missing();
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
