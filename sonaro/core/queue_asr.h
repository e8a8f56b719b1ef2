#pragma once
// A shared recogniser that grows its worker set when every worker is busy
// and removes the added workers again once they are idle. The initial
// workers are never removed; worker keys are never reused. The thread pool
// keeps its size. Thread-safe, with the shared recogniser's lock order.

#include <atomic>
#include <cstdint>

#include "sonaro/core/shared_asr.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class queue_asr_t : public shared_asr_t {
 public:
  queue_asr_t(std::shared_ptr<model_t> model_, std::shared_ptr<asr_base_notifier_t> notifier_, int workers);

  int add_task(std::shared_ptr<asr_base_task_t> task, int* id) override;
  int wait(int id) override;

  // Adds a worker with the next key. Answers 0. Virtual for tests, which
  // let another caller in right after the worker is added.
  virtual int add_worker();
  // Removes an idle worker, drops its task's queued jobs and forgets its
  // last job: -1 unknown key, -2 not idle, else 0.
  int remove_worker(int key);

  std::atomic<int32_t> initial_workers;
  std::atomic<int32_t> current_workers;
};

SONARO_PROFILE_END
}  // namespace sonaro
