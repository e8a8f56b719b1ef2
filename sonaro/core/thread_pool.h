#pragma once
// A fixed set of threads running queued jobs, with one scheduling rule: jobs
// are taken oldest first, except that a job whose task already has a job
// running keeps its place and younger jobs of other tasks overtake it. So the
// jobs of one task run one at a time, in the order they were queued, and
// different tasks run in parallel.
//
// Locks: queue_mutex before running_mutex; neither is held while a job runs.
// All operations are thread-safe. A job must not wait on a future of another
// job of the same pool (it may never be scheduled).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sonaro/core/asr_status.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class thread_pool_t {
 public:
  class job_t {
   public:
    virtual ~job_t() = default;
    virtual void run() = 0;
    virtual int32_t task_id() const = 0;
  };

  template <typename R>
  class any_job_t : public job_t {
   public:
    any_job_t(std::packaged_task<R()> work, int32_t task_id) : work_(std::move(work)), task_id_(task_id) {}
    // Throws std::future_error when the job has no state or already ran.
    void run() override { work_(); }
    int32_t task_id() const override { return task_id_; }

   private:
    std::packaged_task<R()> work_;
    int32_t task_id_;
  };

  // Starts `threads` threads; fewer than 1 is refused with
  // incorrect_use_exception (queued jobs would never run).
  explicit thread_pool_t(int threads);
  ~thread_pool_t();
  thread_pool_t(const thread_pool_t&) = delete;
  thread_pool_t& operator=(const thread_pool_t&) = delete;

  // Queues `work` for the task; its exceptions are kept in the future. The
  // future of a job that is dropped or emptied out by stop() reports
  // std::future_errc::broken_promise.
  template <typename F>
  std::future<asr_status_t> enqueue(F&& work, int32_t task_id) {
    std::packaged_task<asr_status_t()> task(std::forward<F>(work));
    std::future<asr_status_t> result = task.get_future();
    push(std::make_shared<any_job_t<asr_status_t>>(std::move(task), task_id));
    return result;
  }

  // Removes the queued jobs of the task; its running job is not touched.
  void drop_jobs(int32_t task_id);
  // Empties the queue, lets running jobs finish and joins the threads.
  void stop();

  int thread_count() const { return static_cast<int>(threads.size()); }

 private:
  void push(std::shared_ptr<job_t> job);
  void worker_loop();
  // Under queue_mutex: the oldest job whose task is not running, or nullptr.
  std::shared_ptr<job_t> take_runnable_locked();
  // Under queue_mutex: one queued job of the task is gone.
  void forget_queued_locked(int32_t task_id);

  std::atomic<bool> stopped{false};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;
  std::deque<std::shared_ptr<job_t>> queue;
  // The queue's jobs are destroyed outside its lock; a deque allocates even
  // empty, so the one they move to is made with the pool, not when it stops
  // (in a destructor).
  std::deque<std::shared_ptr<job_t>> stopped_jobs;
  std::condition_variable cv;
  std::mutex queue_mutex;
  std::mutex running_mutex;
  std::set<int> running_tasks;
  std::unordered_map<int32_t, int> queued_jobs;  // per task, under queue_mutex
  // 1 while every queued job belongs to a running task.
  std::atomic<int32_t> blocked{0};
};

SONARO_PROFILE_END
}  // namespace sonaro
