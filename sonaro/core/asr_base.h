#pragma once
// The recogniser interface every engine kind talks to.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sonaro/core/asr_base_notifier.h"
#include "sonaro/core/asr_status.h"
#include "sonaro/core/asr_task.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class model_t;

class asr_base_t {
 public:
  asr_base_t(std::shared_ptr<model_t> model_, std::shared_ptr<asr_base_notifier_t> notifier_)
      : model(std::move(model_)), notifier(std::move(notifier_)) {}
  virtual ~asr_base_t() = default;
  asr_base_t(const asr_base_t&) = delete;
  asr_base_t& operator=(const asr_base_t&) = delete;

  // `id` in/out: 0 asks for the next identifier (the first is 1001).
  virtual int add_task(std::shared_ptr<asr_base_task_t> task, int* id) = 0;
  virtual int start(int id) = 0;
  virtual int run(int id) = 0;
  virtual int push(int id, std::shared_ptr<asr_base_task_t> task) = 0;
  // Pushes a copy of `samples` as a stream buffer; a recogniser with workers
  // copies into storage the task's worker keeps.
  virtual int push_samples(int id, const std::vector<float>& samples) {
    auto task = std::make_shared<asr_buf_task_t>();
    task->stream = true;
    task->samples = samples;
    return push(id, std::move(task));
  }
  virtual int end_stream(int id, bool reset) = 0;
  virtual int change_lm(int id, std::shared_ptr<asr_base_task_t> task) = 0;
  virtual int state(int id) = 0;
  virtual int get_result(int id, task_results_t& out) = 0;
  virtual int wait(int) { return 0; }
  virtual int cancel(int id) = 0;
  virtual float get_rtf() { return 0.0f; }
  virtual int set_params(int, const std::unordered_map<std::string, std::string>&) { return 1; }

  std::shared_ptr<model_t> model;
  std::shared_ptr<asr_base_notifier_t> notifier;

 protected:
  int next_task_id() {
    std::lock_guard<std::mutex> lock(id_mutex);
    return ++last_task_id;
  }
  int last_task_id = 1000;
  std::mutex id_mutex;
};

SONARO_PROFILE_END
}  // namespace sonaro
