#include "sonaro/core/shared_asr.h"

#include <climits>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/worker_guard.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The recogniser whose notification this thread is making, if any.
thread_local const shared_asr_t* notifying = nullptr;
// The recogniser whose queued job this thread is running, if any: the job
// holds its worker's run lock.
thread_local const shared_asr_t* working = nullptr;

// Sets one of those for the scope of a call.
class scoped_mark_t {
 public:
  scoped_mark_t(const shared_asr_t*& mark, const shared_asr_t* owner) : mark_(mark), previous_(mark) {
    mark = owner;
  }
  ~scoped_mark_t() { mark_ = previous_; }
  scoped_mark_t(const scoped_mark_t&) = delete;
  scoped_mark_t& operator=(const scoped_mark_t&) = delete;

 private:
  const shared_asr_t*& mark_;
  const shared_asr_t* previous_;
};

int collect(std::future<asr_status_t>& f) {
  if (!f.valid()) return ASR_OK;
  try {
    return f.get();
  } catch (const std::future_error& e) {
    // A job dropped before it ran (reset, stop, worker removal) has nothing
    // left to wait for.
    if (e.code() == std::future_errc::broken_promise) return ASR_OK;
    throw;
  }
}

}  // namespace

// Marks the thread as notifying for the owner, so that calls back into the
// owner from the client's notifier are refused rather than deadlocking.
class shared_asr_t::guarded_notifier_t : public asr_base_notifier_t {
 public:
  guarded_notifier_t(const shared_asr_t* owner, std::shared_ptr<asr_base_notifier_t> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  void notify(int task_id, int code, task_results_t results) override {
    const scoped_mark_t mark(notifying, owner_);
    inner_->notify(task_id, code, std::move(results));
  }
  void notify_lent(int task_id, int code, task_results_t& results) override {
    const scoped_mark_t mark(notifying, owner_);
    inner_->notify_lent(task_id, code, results);
  }
  bool is_cumulative() const override { return inner_->is_cumulative(); }

 private:
  const shared_asr_t* owner_;
  std::shared_ptr<asr_base_notifier_t> inner_;
};

shared_asr_t::shared_asr_t(std::shared_ptr<model_t> model_, std::shared_ptr<asr_base_notifier_t> notifier_,
                           int count)
    : asr_base_t(std::move(model_), std::move(notifier_)) {
  if (count < 1) throw incorrect_use_exception("Worker count must be at least 1, not " + std::to_string(count));
  if (notifier) worker_notifier = std::make_shared<guarded_notifier_t>(this, notifier);
  {
    std::lock_guard<std::mutex> lock(workers_mutex);
    for (int i = 0; i < count; ++i) {
      const int key = next_worker_key();
      workers[key] = make_worker();
    }
  }
  pool = std::make_shared<thread_pool_t>(count);
}

shared_asr_t::~shared_asr_t() {
  pool->stop();
  cancel(0);
  // No lock: the last reference is gone and the pool is stopped, so no other
  // thread reaches the workers; and the release may come from inside a
  // worker's notification, whose run lock this thread holds (taking the
  // workers' lock under it would invert the order add_task uses).
  workers.clear();
}

// Inside a job, the thread holds a worker's run lock: an entry point's
// workers' lock under it would invert add_task's order.
bool shared_asr_t::in_notification() const { return notifying == this || working == this; }

std::shared_ptr<single_asr_t> shared_asr_t::make_worker() {
  return std::make_shared<single_asr_t>(model, worker_notifier);
}

int shared_asr_t::next_worker_key() {
  std::lock_guard<std::mutex> lock(worker_key_mutex);
  return ++last_worker_key;
}

std::shared_ptr<single_asr_t> shared_asr_t::worker_at(int key) {
  std::lock_guard<std::mutex> lock(workers_mutex);
  const auto it = workers.find(key);
  return it == workers.end() ? nullptr : it->second;
}

size_t shared_asr_t::worker_count() {
  std::lock_guard<std::mutex> lock(workers_mutex);
  return workers.size();
}

int shared_asr_t::worker_of(int id) {
  std::lock_guard<std::mutex> lock(assignments_mutex);
  for (const auto& [key, task] : assignments) {
    if (task == id) return key;
  }
  return -1;
}

bool shared_asr_t::id_is_live_locked(int id) {
  std::lock_guard<std::mutex> lock(assignments_mutex);
  for (const auto& [key, task] : assignments) {
    if (task != id) continue;
    const auto it = workers.find(key);
    if (it != workers.end() && it->second->state(-1) != ASR_IDLE) return true;
  }
  return false;
}

template <typename F>
int shared_asr_t::forward(int id, F&& call) {
  if (in_notification()) return ASR_INCORRECT_USE;
  const int key = worker_of(id);
  if (key < 0) return ASR_WRONG_TASK;
  const std::shared_ptr<single_asr_t> worker = worker_at(key);
  if (!worker) return ASR_WRONG_TASK;
  return call(*worker);
}

int shared_asr_t::add_task(std::shared_ptr<asr_base_task_t> task, int* id) {
  if (in_notification()) return ASR_INCORRECT_USE;
  std::lock_guard<std::mutex> lock(workers_mutex);
  if (*id != 0 && id_is_live_locked(*id)) {
    // Its audio would reach the other task's stream.
    SONARO_LOG(LOG_ERROR) << "Task is not added. Task id " << *id << " is in use.";
    return ASR_INCORRECT_USE;
  }
  int key = -1;
  std::shared_ptr<single_asr_t> worker;
  for (const auto& [k, w] : workers) {
    if (w->state(-1) == ASR_IDLE) {
      key = k;
      worker = w;
      break;
    }
  }
  if (!worker) return ASR_BUSY;
  worker->cancel(0);
  if (*id == 0) {
    do {
      *id = next_task_id();
    } while (id_is_live_locked(*id));
  }
  const int r = worker->add_task(std::move(task), id);
  switch (r) {
    case ASR_OK: {
      std::lock_guard<std::mutex> alock(assignments_mutex);
      // An ended task's identifier may be reused: only the new task keeps it.
      for (auto& [k, t] : assignments) {
        if (t == *id) t = -1;
      }
      assignments[key] = *id;
      SONARO_LOG(LOG_DEBUG) << "Task is assigned. Worker:" << key << ", taskID " << *id;
      break;
    }
    case -8:
    case -4:
    case ASR_WRONG_TASK:
      SONARO_LOG(LOG_ERROR) << "Task is not added. File not found, corrupted or reading error. Worker:" << key
                            << ". TaskID " << *id;
      break;
    case ASR_NOT_BOUND:
      SONARO_LOG(LOG_ERROR) << "Task is not added. Model or component not found! Worker:" << key << ". TaskID "
                            << *id;
      break;
    case ASR_ERROR:
      SONARO_LOG(LOG_ERROR) << "Task is not added. ASR Error! Worker:" << key << ". TaskID " << *id;
      break;
    default:
      break;
  }
  return r;
}

asr_status_t shared_asr_t::run_job(int key, int id, const std::function<int(single_asr_t&)>& work) {
  return run_guarded(
      [&] {
        const std::shared_ptr<single_asr_t> worker = worker_at(key);
        if (!worker) return static_cast<int>(ASR_WRONG_TASK);
        const scoped_mark_t mark(working, this);
        return work(*worker);
      },
      [&](asr_status_t code) {
        notify_failure(worker_notifier, id, code);
        cancel(id);
        return code;
      });
}

void shared_asr_t::queue_job(int key, int id, std::function<int(single_asr_t&)> work) {
  std::lock_guard<std::mutex> lock(last_jobs_mutex);
  std::future<asr_status_t> done =
      pool->enqueue([this, key, id, work = std::move(work)] { return run_job(key, id, work); }, id);
  last_jobs[key] = {++jobs_queued, std::move(done)};
}

int shared_asr_t::start(int id) {
  if (in_notification()) return ASR_INCORRECT_USE;
  const int key = worker_of(id);
  if (key < 0) return ASR_WRONG_TASK;
  queue_job(key, id, [id](single_asr_t& w) { return w.start(id); });
  return ASR_OK;
}

int shared_asr_t::push(int id, std::shared_ptr<asr_base_task_t> task) {
  if (in_notification()) return ASR_INCORRECT_USE;
  const int key = worker_of(id);
  if (key < 0) return ASR_WRONG_TASK;
  // The job runs later: it needs a task nobody can change meanwhile. One
  // handed over whole is taken as it is, saving a copy of its audio.
  const bool handed_over = task.use_count() == 1;
  std::shared_ptr<asr_base_task_t> copy;
  if (auto* f = dynamic_cast<asr_file_task_t*>(task.get())) {
    copy = handed_over ? std::move(task) : std::make_shared<asr_file_task_t>(*f);
  } else if (auto* b = dynamic_cast<asr_buf_task_t*>(task.get())) {
    copy = handed_over ? std::move(task) : std::make_shared<asr_buf_task_t>(*b);
  } else {
    SONARO_LOG(LOG_ERROR) << "Task type is not defined";
    throw runtime_exception("Task type is not defined");
  }
  // Moved on, so the worker holds the only reference and may take the audio.
  queue_job(key, id, [id, copy = std::move(copy)](single_asr_t& w) mutable {
    const int r = w.push(id, std::move(copy));
    return r != ASR_OK ? r : w.run(id);
  });
  return ASR_OK;
}

int shared_asr_t::push_samples(int id, const std::vector<float>& samples) {
  if (in_notification()) return ASR_INCORRECT_USE;
  const int key = worker_of(id);
  if (key < 0) return ASR_WRONG_TASK;
  const std::shared_ptr<single_asr_t> worker = worker_at(key);
  if (!worker) return ASR_WRONG_TASK;
  // Into storage the worker keeps: a whole recording pushed at once then
  // takes no fresh block, on whichever thread pushes, every task.
  auto task = std::make_shared<asr_buf_task_t>();
  task->stream = true;
  task->samples = worker->spare_buffer(samples.size());
  task->samples.assign(samples.begin(), samples.end());
  return push(id, std::move(task));
}

int shared_asr_t::run(int id) {
  return forward(id, [id](single_asr_t& w) { return w.run(id); });
}

int shared_asr_t::wait(int id) {
  if (in_notification()) return ASR_INCORRECT_USE;
  if (id == 0) return wait_all();
  const int key = worker_of(id);
  if (key < 0) return ASR_WRONG_TASK;
  std::future<asr_status_t> f = take_last_job(key, 0);
  return collect(f);
}

int shared_asr_t::wait_all() {
  int status = ASR_OK;
  int next_key = INT_MIN;
  for (;;) {
    std::future<asr_status_t> f;
    {
      std::lock_guard<std::mutex> lock(last_jobs_mutex);
      const auto it = last_jobs.lower_bound(next_key);
      if (it == last_jobs.end()) break;
      next_key = it->first + 1;
      f = std::move(it->second.done);
      last_jobs.erase(it);
    }
    if (f.valid()) status = collect(f);
  }
  return status;
}

int shared_asr_t::end_stream(int id, bool reset) {
  if (in_notification()) return ASR_INCORRECT_USE;
  const int key = worker_of(id);
  if (key < 0) return ASR_WRONG_TASK;
  if (!reset) {
    if (const int r = wait(id)) return r;
  } else {
    pool->drop_jobs(id);
  }
  const std::shared_ptr<single_asr_t> worker = worker_at(key);
  if (!worker) return ASR_WRONG_TASK;
  // Seen before the worker goes idle: anything queued later is another task's.
  const uint64_t seq = reset ? last_job_seq(key) : 0;
  const int r = worker->end_stream(id, reset);
  if (reset && r != ASR_WRONG_TASK && seq != 0) settle_last_job(key, seq);
  return r;
}

uint64_t shared_asr_t::last_job_seq(int key) {
  std::lock_guard<std::mutex> lock(last_jobs_mutex);
  const auto it = last_jobs.find(key);
  return it == last_jobs.end() ? 0 : it->second.seq;
}

std::future<asr_status_t> shared_asr_t::take_last_job(int key, uint64_t seq) {
  std::lock_guard<std::mutex> lock(last_jobs_mutex);
  const auto it = last_jobs.find(key);
  if (it == last_jobs.end() || (seq != 0 && it->second.seq != seq)) return {};
  std::future<asr_status_t> f = std::move(it->second.done);
  last_jobs.erase(it);
  return f;
}

void shared_asr_t::settle_last_job(int key, uint64_t seq) {
  // The reset left the worker idle: another caller may have given it a task
  // and queued audio since, which that task's end of stream waits for. A job
  // the pool took before the reset is refused at once by the idle worker;
  // its answer is dropped with the audio.
  std::future<asr_status_t> f = take_last_job(key, seq);
  if (f.valid()) f.wait();
}

int shared_asr_t::change_lm(int id, std::shared_ptr<asr_base_task_t> task) {
  return forward(id, [&](single_asr_t& w) { return w.change_lm(id, task); });
}

int shared_asr_t::state(int id) {
  return forward(id, [id](single_asr_t& w) { return w.state(id); });
}

int shared_asr_t::get_result(int id, task_results_t& out) {
  if (in_notification()) return ASR_INCORRECT_USE;
  if (const int r = wait(id)) return r;
  return forward(id, [&](single_asr_t& w) { return w.get_result(id, out); });
}

int shared_asr_t::set_params(int id, const std::unordered_map<std::string, std::string>& args) {
  return forward(id, [&](single_asr_t& w) { return w.set_params(id, args); });
}

int shared_asr_t::cancel(int id) {
  if (in_notification()) return ASR_INCORRECT_USE;
  std::lock_guard<std::mutex> lock(workers_mutex);
  if (id != 0) {
    const int key = worker_of(id);
    if (key < 0) return ASR_WRONG_TASK;
    const auto it = workers.find(key);
    if (it == workers.end()) return ASR_WRONG_TASK;
    const int r = it->second->cancel(id);
    std::lock_guard<std::mutex> alock(assignments_mutex);
    assignments[key] = -1;
    return r;
  }
  if (workers.empty()) return ASR_ERROR;
  for (const auto& [key, worker] : workers) {
    if (const int r = worker->cancel(0)) return r;
  }
  return ASR_OK;
}

float shared_asr_t::get_rtf() {
  if (in_notification()) return 0.0f;
  std::lock_guard<std::mutex> lock(workers_mutex);
  float sum = 0.0f;
  int n = 0;
  for (const auto& [key, worker] : workers) {
    const float r = worker->get_rtf();
    if (r != 0.0f) {
      sum += r;
      ++n;
    }
  }
  return n ? sum / static_cast<float>(n) : 0.0f;
}

SONARO_PROFILE_END
}  // namespace sonaro
