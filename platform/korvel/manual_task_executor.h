#pragma once
// An in-process task executor that runs nothing by itself: tasks wait in
// a queue until a thread drains it, so tests decide when (and on which
// thread) deliveries run. Thread-safe.

#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/korvel/core_ref_counted.h"
#include "platform/korvel/core_task_executor.h"
#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API ManualTaskExecutor : public RefCounted<ITaskExecutor> {
 public:
  ~ManualTaskExecutor() override;

  void post(Task task) override;

  // Runs, on the calling thread and in posting order, the tasks queued
  // when it was called (tasks they post wait for the next call); each is
  // destroyed right after it ran. Answers how many ran. An exception of a
  // task is dropped.
  std::size_t runPending();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Task> queue_;
};

}  // namespace core
