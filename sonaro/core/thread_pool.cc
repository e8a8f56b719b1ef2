#include "sonaro/core/thread_pool.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Set on a pool thread whose pool was stopped (and may be gone) while the
// thread ran a job: the thread must leave without touching its pool.
thread_local bool orphaned = false;

}  // namespace

thread_pool_t::thread_pool_t(int count) {
  if (count < 1) {
    throw incorrect_use_exception("Thread pool needs at least 1 thread, not " + std::to_string(count));
  }
  threads.reserve(static_cast<size_t>(count));
  try {
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { worker_loop(); });
  } catch (const std::system_error& e) {
    // The threads already started wait on members that unwinding would
    // destroy under them: they end first.
    const size_t started = threads.size();
    stop();
    throw runtime_exception("Thread pool cannot start thread " + std::to_string(started + 1) + " of " +
                            std::to_string(count) + ": " + e.what());
  } catch (...) {
    stop();
    throw;
  }
}

thread_pool_t::~thread_pool_t() {
  if (!stopped) stop();
}

void thread_pool_t::push(std::shared_ptr<job_t> job) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    const int32_t task_id = job->task_id();
    queue.push_back(std::move(job));
    // A job behind a queued or running one of its task cannot run before
    // that one ends, and the thread that runs it takes this one next: no
    // idle thread is woken for it.
    if (queued_jobs[task_id]++ > 0) return;
    std::lock_guard<std::mutex> running_lock(running_mutex);
    if (running_tasks.count(task_id)) return;
    blocked = 0;
  }
  cv.notify_one();
}

void thread_pool_t::drop_jobs(int32_t task_id) {
  // Destroyed outside the lock; empty, it allocates nothing (a release drops
  // the jobs of a stopped pool).
  std::vector<std::shared_ptr<job_t>> dropped;
  std::lock_guard<std::mutex> lock(queue_mutex);
  for (auto it = queue.begin(); it != queue.end();) {
    if ((*it)->task_id() == task_id) {
      dropped.push_back(std::move(*it));
      it = queue.erase(it);
      forget_queued_locked(task_id);
    } else {
      ++it;
    }
  }
}

void thread_pool_t::stop() {
  stopping = true;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    stopped_jobs.swap(queue);
    queued_jobs.clear();
  }
  stopped_jobs.clear();
  cv.notify_all();
  for (std::thread& t : threads) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      // Stopped from one of its own jobs (the last owner let go inside a
      // notification): a thread cannot join itself, so it ends on its own.
      t.detach();
      orphaned = true;
    } else {
      t.join();
    }
  }
  stopped = true;
}

std::shared_ptr<thread_pool_t::job_t> thread_pool_t::take_runnable_locked() {
  std::lock_guard<std::mutex> lock(running_mutex);
  const auto it = std::find_if(queue.begin(), queue.end(),
                               [this](const std::shared_ptr<job_t>& j) { return !running_tasks.count(j->task_id()); });
  if (it == queue.end()) return nullptr;
  std::shared_ptr<job_t> job = std::move(*it);
  running_tasks.insert(job->task_id());
  queue.erase(it);
  forget_queued_locked(job->task_id());
  return job;
}

void thread_pool_t::forget_queued_locked(int32_t task_id) {
  const auto it = queued_jobs.find(task_id);
  if (it != queued_jobs.end() && --it->second == 0) queued_jobs.erase(it);
}

void thread_pool_t::worker_loop() {
  while (!stopping) {
    std::shared_ptr<job_t> job;
    {
      std::unique_lock<std::mutex> lock(queue_mutex);
      cv.wait(lock, [this] { return stopping || (blocked == 0 && !queue.empty()); });
      if (stopping && queue.empty()) return;
      job = take_runnable_locked();
      if (!job) {
        blocked = 1;
        continue;
      }
    }
    const int32_t task_id = job->task_id();
    try {
      job->run();  // the job's own exceptions land in its future
    } catch (...) {
    }
    job.reset();
    if (orphaned) return;
    // Only this task's next job can have become runnable, and this thread
    // looks for it first: waking the idle ones would only have them scan
    // the queue and park again.
    std::lock_guard<std::mutex> lock(queue_mutex);
    {
      std::lock_guard<std::mutex> running_lock(running_mutex);
      running_tasks.erase(task_id);
    }
    blocked = 0;
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
