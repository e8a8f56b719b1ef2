#include "sonaro/core/queue_asr.h"

#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

queue_asr_t::queue_asr_t(std::shared_ptr<model_t> model_, std::shared_ptr<asr_base_notifier_t> notifier_,
                         int count)
    : shared_asr_t(std::move(model_), std::move(notifier_), count), initial_workers(count), current_workers(count) {}

int queue_asr_t::add_task(std::shared_ptr<asr_base_task_t> task, int* id) {
  int r = shared_asr_t::add_task(task, id);
  if (r == ASR_BUSY) {
    // Another caller may take the added worker before this one comes back
    // for it: the task is refused only when the workers cannot grow.
    do {
      SONARO_LOG(LOG_DEBUG) << "ASR is busy. Create additional worker...";
      add_worker();
      r = shared_asr_t::add_task(task, id);
    } while (r == ASR_BUSY);
  } else if (current_workers > initial_workers) {
    std::vector<int> idle;
    {
      std::lock_guard<std::mutex> lock(workers_mutex);
      for (const auto& [key, worker] : workers) {
        if (key > 1000 + initial_workers && worker->state(-1) == ASR_IDLE) idle.push_back(key);
      }
    }
    for (int key : idle) remove_worker(key);
  }
  if (r != ASR_OK) SONARO_LOG(LOG_ERROR) << "Task can't add. Id " << *id;
  return r;
}

int queue_asr_t::add_worker() {
  std::lock_guard<std::mutex> lock(workers_mutex);
  const int key = next_worker_key();
  workers[key] = make_worker();
  current_workers = static_cast<int32_t>(workers.size());
  SONARO_LOG(LOG_DEBUG) << "Add worker... id: " << key << " count: " << workers.size();
  return 0;
}

int queue_asr_t::remove_worker(int key) {
  std::lock_guard<std::mutex> lock(workers_mutex);
  const auto it = workers.find(key);
  if (it == workers.end()) return -1;
  if (it->second->state(-1) != ASR_IDLE) return -2;
  {
    std::lock_guard<std::mutex> alock(assignments_mutex);
    if (const auto a = assignments.find(key); a != assignments.end()) {
      if (a->second != -1) pool->drop_jobs(a->second);
      assignments.erase(a);
    }
  }
  it->second->cancel(0);
  workers.erase(it);
  {
    // Keys are never reused, so a removed worker's last job would stay
    // here for ever: a server that never waits would grow by one entry per
    // added worker.
    std::lock_guard<std::mutex> jlock(last_jobs_mutex);
    last_jobs.erase(key);
  }
  --current_workers;
  SONARO_LOG(LOG_DEBUG) << "Additional worker is removed ... id: " << key << " count:" << workers.size();
  return 0;
}

int queue_asr_t::wait(int id) {
  if (id == 0 && !in_notification()) SONARO_LOG(LOG_INFO) << "All tasks in progress. Wait for completion...";
  return shared_asr_t::wait(id);
}

SONARO_PROFILE_END
}  // namespace sonaro
