/*
 * Queues posted tasks under a mutex and runs them only when a thread calls runPending().
 */
#include "platform/korvel/manual_task_executor.h"

#include <utility>

namespace core {

ManualTaskExecutor::~ManualTaskExecutor() = default;

void ManualTaskExecutor::post(Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

std::size_t ManualTaskExecutor::runPending() {
  // Swapping the queue out lets tasks run unlocked: one may call post() without deadlock, and its
  // task waits in queue_, outside this batch.
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  std::size_t ran = 0;
  while (!batch.empty()) {
    Task task = std::move(batch.front());
    batch.pop_front();
    try {
      if (task) task();
    } catch (...) {
    }
    ++ran;
  }
  return ran;
}

std::size_t ManualTaskExecutor::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace core
