#pragma once
// A stand-in component for the host's own tests: it records the task
// operations it is given, answers new identifiers from 1001 on, and on
// end_stream notifies one final result, as the engine's final pass does;
// wait_task records the task and how many buffers were in by then.
// Operations the host does not drive answer 5.

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "sorvik1/recognition_interfaces.h"

namespace platform_host_test {

class RecordingComponent final : public sorvik1::IRecognitionComponent {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  std::int32_t initialize(const std::string&, const int&, sorvik1::IRecognitionNotifier*) override {
    return 5;
  }
  std::int32_t create_stream_task(int* id, sorvik1::RecognitionRequest* request) override {
    *id = next_id++;
    open.insert(*id);
    most_open = std::max(most_open, open.size());
    requests.push_back(*request);
    return 0;
  }
  std::int32_t push_buffer(int id, const std::vector<float>* samples) override {
    pushes.emplace_back(id, *samples);
    return id == refuse_task ? 8 : 0;
  }
  std::int32_t end_stream(int id, bool reset) override {
    ended.push_back(id);
    open.erase(id);
    if (!reset && notifier != nullptr && id != silent_task) {
      const sorvik1::RecognitionResult final_result{{}, true};
      notifier->Notify(id, &final_result);
    }
    return 0;
  }
  std::int32_t change_params(int, sorvik1::RecognitionRequest*) override { return 5; }
  std::int32_t wait_task(int id) override {
    waits.emplace_back(id, pushes.size());
    return 0;
  }
  std::int32_t set_log_handler(sorvik1::IRecognitionLogHandler*) override { return 5; }
  std::int32_t load_component(const std::string&, const std::string&, const std::string&) override {
    return 5;
  }
  std::int32_t create_lm_component(std::string, std::string,
                                   const std::vector<sorvik1::RecognitionPhrase>&, bool) override {
    return 5;
  }
  std::int32_t unload_component(const std::string&, const std::string&) override { return 5; }
  std::int32_t merge(const std::string&, const std::string&, const std::string&) override {
    return 13;
  }
  std::vector<std::string> supported_versions() override { return {}; }

  std::vector<std::pair<int, std::vector<float>>> pushes;
  std::vector<int> ended;
  std::vector<std::pair<int, std::size_t>> waits;
  std::vector<sorvik1::RecognitionRequest> requests;
  std::set<int> open;
  std::size_t most_open = 0;
  int next_id = 1001;
  int refuse_task = -1;  // push_buffer answers 8 for this task
  int silent_task = -1;  // end_stream notifies nothing for this task
  sorvik1::IRecognitionNotifier* notifier = nullptr;
};

}  // namespace platform_host_test
