#pragma once
// A recogniser over a fixed set of single_asr_t workers, each with its own
// pipeline, and one thread pool that runs their pull loops. A new task goes
// to the first idle worker; its start and audio are queued as pool jobs that
// run in order per task, tasks in parallel. Results of pushed audio are
// notified on pool threads, the final result on the thread that ends the
// stream.
//
// Thread-safe. Lock order: workers_mutex, then id_mutex, assignments_mutex
// and a worker's own locks; assignments_mutex and last_jobs_mutex before the
// pool's locks. No lock is held while a job runs or a future is waited on.
//
// Notifications are made with a worker's run lock held: every operation
// called from inside a notification of this recogniser answers
// ASR_INCORRECT_USE (get_rtf answers 0) instead of deadlocking.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sonaro/core/asr_base.h"
#include "sonaro/core/single_asr.h"
#include "sonaro/core/thread_pool.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class shared_asr_t : public asr_base_t {
 public:
  // `workers` below 1 is refused with incorrect_use_exception.
  shared_asr_t(std::shared_ptr<model_t> model_, std::shared_ptr<asr_base_notifier_t> notifier_, int workers);
  ~shared_asr_t() override;

  // A non-zero identifier that a live task (busy, or ended with unread
  // results) already has is refused with ASR_INCORRECT_USE.
  int add_task(std::shared_ptr<asr_base_task_t> task, int* id) override;
  int start(int id) override;
  int run(int id) override;
  // Queues the audio; answers at once.
  int push(int id, std::shared_ptr<asr_base_task_t> task) override;
  // The copy goes into the spare buffer of the task's worker.
  int push_samples(int id, const std::vector<float>& samples) override;
  // With `reset`, the task's queued jobs are dropped and one already running
  // is waited for; none of them is reported by a later wait.
  int end_stream(int id, bool reset) override;
  int change_lm(int id, std::shared_ptr<asr_base_task_t> task) override;
  int state(int id) override;
  int get_result(int id, task_results_t& out) override;
  // Waits for the last job queued for the task's worker (0: for every
  // worker's). A job that was dropped before it ran counts as 0.
  int wait(int id) override;
  int cancel(int id) override;
  float get_rtf() override;
  int set_params(int id, const std::unordered_map<std::string, std::string>& args) override;

  // Worker key of the task, or -1.
  int worker_of(int id);
  size_t worker_count();

 protected:
  class guarded_notifier_t;

  // In this recogniser's notification or queued job, where entry points
  // refuse rather than take the workers' lock.
  bool in_notification() const;
  std::shared_ptr<single_asr_t> make_worker();
  int next_worker_key();
  std::shared_ptr<single_asr_t> worker_at(int key);
  // Under workers_mutex.
  bool id_is_live_locked(int id);
  int wait_all();
  // The body of a queued job: finds the worker, runs `work` on it and turns
  // exceptions into a notified, cancelled failure.
  asr_status_t run_job(int key, int id, const std::function<int(single_asr_t&)>& work);
  void queue_job(int key, int id, std::function<int(single_asr_t&)> work);
  // Takes the worker's last queued job out of the table (with a non-zero
  // `seq`, only when it is that job); an empty future when there is none.
  std::future<asr_status_t> take_last_job(int key, uint64_t seq);
  // The sequence number of the worker's last queued job, 0 for none.
  uint64_t last_job_seq(int key);
  // After a reset: waits for the worker's last job when it is still job
  // `seq`, queued before the reset and made moot by it, and forgets it, so
  // no later wait reports it. A job of a task the idle worker took since is
  // left for that task's own waits.
  void settle_last_job(int key, uint64_t seq);
  template <typename F>
  int forward(int id, F&& call);

  // Handed to the workers in place of the client's notifier.
  std::shared_ptr<asr_base_notifier_t> worker_notifier;

  int32_t last_worker_key = 1000;
  std::mutex worker_key_mutex;
  std::map<int, std::shared_ptr<single_asr_t>> workers;
  std::mutex workers_mutex;
  std::map<int, int> assignments;  // worker key -> task identifier, -1 after cancel
  std::mutex assignments_mutex;
  std::shared_ptr<thread_pool_t> pool;
  struct last_job_t {
    uint64_t seq = 0;  // order of queueing, over all workers
    std::future<asr_status_t> done;
  };
  std::map<int, last_job_t> last_jobs;  // worker key -> its last queued job
  uint64_t jobs_queued = 0;  // under last_jobs_mutex
  std::mutex last_jobs_mutex;
};

SONARO_PROFILE_END
}  // namespace sonaro
