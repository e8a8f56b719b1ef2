#include "sonaro/core/queue_asr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/tests/recogniser_fixture.h"

namespace sonaro {
namespace {

using testing::recording_notifier_t;
using QueueAsrTest = testing::RecogniserTest;

TEST_F(QueueAsrTest, WorkerCountBelowOneIsRefused) {
  EXPECT_THROW(queue_asr_t(model_, nullptr, 0), incorrect_use_exception);
}

TEST_F(QueueAsrTest, GrowsWhenBusyAndShrinksToTheInitialWorkers) {
  auto owned_asr = std::make_unique<queue_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  EXPECT_EQ(asr.worker_of(a), 1001);
  ASSERT_EQ(asr.add_task(stream_task(), &b), 0);
  EXPECT_TRUE(log_->has(LOG_DEBUG, "ASR is busy. Create additional worker..."));
  EXPECT_TRUE(log_->has(LOG_DEBUG, "Add worker... id: 1002 count: 2"));
  EXPECT_EQ(asr.worker_of(b), 1002);
  ASSERT_EQ(asr.add_task(stream_task(), &c), 0);
  EXPECT_EQ(asr.worker_of(c), 1003);
  EXPECT_EQ(asr.current_workers, 3);
  EXPECT_EQ(asr.remove_worker(1003), -2);  // busy
  EXPECT_EQ(asr.remove_worker(999), -1);

  // An idle added worker is reused first; the busy one stays.
  ASSERT_EQ(asr.end_stream(b, true), 0);
  ASSERT_EQ(asr.add_task(stream_task(), &d), 0);
  EXPECT_EQ(asr.worker_of(d), 1002);
  EXPECT_EQ(asr.current_workers, 3);

  // The next add that finds an idle worker removes the idle added ones.
  for (int id : {a, c, d}) ASSERT_EQ(asr.end_stream(id, true), 0);
  ASSERT_EQ(asr.add_task(stream_task(), &e), 0);
  EXPECT_EQ(asr.worker_of(e), 1001);
  EXPECT_EQ(asr.current_workers, 1);
  EXPECT_EQ(asr.worker_count(), 1u);
  EXPECT_TRUE(log_->has(LOG_DEBUG, "Additional worker is removed ... id: 1002 count:2"));
  EXPECT_TRUE(log_->has(LOG_DEBUG, "Additional worker is removed ... id: 1003 count:1"));

  // Keys are never reused.
  ASSERT_EQ(asr.add_task(stream_task(), &f), 0);
  EXPECT_EQ(asr.worker_of(f), 1004);
}

// Exposes how many last jobs the recogniser keeps.
class queue_asr_probe_t : public queue_asr_t {
 public:
  using queue_asr_t::queue_asr_t;
  size_t kept_jobs() {
    std::lock_guard<std::mutex> lock(last_jobs_mutex);
    return last_jobs.size();
  }
};

// A server that never waits: every added worker runs a job, ends and is
// removed; what it leaves behind must not pile up.
TEST_F(QueueAsrTest, RemovedWorkersLeaveNoJobsBehind) {
  auto owned_asr = std::make_unique<queue_asr_probe_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  for (int round = 0; round < 50; ++round) {
    int a = 0, b = 0;
    ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
    ASSERT_EQ(asr.add_task(stream_task(), &b), 0);  // an added worker
    ASSERT_EQ(asr.push(a, samples({1})), 0);
    ASSERT_EQ(asr.push(b, samples({2})), 0);
    ASSERT_EQ(asr.end_stream(a, true), 0);
    ASSERT_EQ(asr.end_stream(b, true), 0);
  }
  int last = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &last), 0);  // removes the idle added worker
  EXPECT_EQ(asr.current_workers, 1);
  EXPECT_LE(asr.kept_jobs(), 1u);
  EXPECT_EQ(asr.wait(0), 0);
  EXPECT_EQ(asr.kept_jobs(), 0u);
}

TEST_F(QueueAsrTest, FailedAddIsLoggedAndAlsoShrinks) {
  auto owned_asr = std::make_unique<queue_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  int a = 0, b = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  ASSERT_EQ(asr.add_task(stream_task(), &b), 0);  // grown to 1002
  ASSERT_EQ(asr.end_stream(b, true), 0);
  int bad = 0;
  EXPECT_EQ(asr.add_task(stream_task("missing"), &bad), -5);  // found idle 1002
  EXPECT_TRUE(log_->has(LOG_ERROR, "Task is not added. Model or component not found! Worker:1002"));
  EXPECT_TRUE(log_->has(LOG_ERROR, "Task can't add. Id "));
  EXPECT_EQ(asr.current_workers, 1);
}

TEST_F(QueueAsrTest, FailuresWhileAddingDoNotGrowTheWorkers) {
  auto owned_asr = std::make_unique<queue_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  for (const char* pipeline : testing::fragile_pipelines()) {
    int bad = 0;
    EXPECT_ANY_THROW(asr.add_task(stream_task(pipeline), &bad)) << pipeline;
  }
  EXPECT_EQ(asr.current_workers, 1);
  int good = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &good), 0);
  EXPECT_EQ(asr.worker_of(good), 1001);
  memory_reserve_t::instance().allocate();
}

TEST_F(QueueAsrTest, LiveIdentifierIsRefusedWithoutGrowing) {
  auto owned_asr = std::make_unique<queue_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  int mine = 9;
  ASSERT_EQ(asr.add_task(stream_task(), &mine), 0);
  int again = 9;
  EXPECT_EQ(asr.add_task(stream_task(), &again), ASR_INCORRECT_USE);
  EXPECT_EQ(asr.current_workers, 1);
}

TEST_F(QueueAsrTest, EndedStreamWithUnreadResultsKeepsItsWorker) {
  auto notifier = std::make_shared<recording_notifier_t>(true);  // cumulative
  auto owned_asr = std::make_unique<queue_asr_t>(model_, notifier, 1);
  auto& asr = *owned_asr;
  int a = 0, b = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  ASSERT_EQ(asr.push(a, samples({5})), 0);
  ASSERT_EQ(asr.end_stream(a, false), 0);
  EXPECT_EQ(asr.state(a), ASR_ENDED);
  ASSERT_EQ(asr.add_task(stream_task(), &b), 0);
  EXPECT_EQ(asr.worker_of(b), 1002);  // grew instead of reusing 1001
  task_results_t r;
  ASSERT_EQ(asr.get_result(a, r), 0);
  EXPECT_EQ(testing::entry_texts(r), (std::vector<std::string>{"P:5", "F:5"}));
  EXPECT_EQ(asr.state(a), ASR_IDLE);
}

TEST_F(QueueAsrTest, WaitForAllLogsAndWaitsEveryWorker) {
  auto owned_asr = std::make_unique<queue_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  int a = 0, y = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  ASSERT_EQ(asr.add_task(file_task(), &y), 0);  // on the added worker 1002
  ASSERT_EQ(asr.start(a), 0);
  ASSERT_EQ(asr.start(y), 0);
  EXPECT_EQ(asr.wait(0), ASR_ERROR);
  EXPECT_TRUE(log_->has(LOG_INFO, "All tasks in progress. Wait for completion..."));
  EXPECT_EQ(asr.wait(0), 0);
}

// Runs a hook once, right after the first worker it adds is in place.
class grow_hook_asr_t : public queue_asr_t {
 public:
  using queue_asr_t::queue_asr_t;
  int add_worker() override {
    const int r = queue_asr_t::add_worker();
    if (const auto hook = std::exchange(after_first_add, nullptr)) hook();
    return r;
  }
  std::function<void()> after_first_add;
};

TEST_F(QueueAsrTest, AWorkerTakenByAnotherCallerWhileGrowingIsReplaced) {
  auto owned_asr = std::make_unique<grow_hook_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  int a = 0, b = 0, other = 0, other_status = -100;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  // The other caller finds the added worker idle before b's add can take it.
  asr.after_first_add = [&] { std::thread([&] { other_status = asr.add_task(stream_task(), &other); }).join(); };
  EXPECT_EQ(asr.add_task(stream_task(), &b), 0);
  EXPECT_EQ(other_status, 0);
  EXPECT_EQ(asr.worker_of(other), 1002);
  EXPECT_EQ(asr.worker_of(b), 1003);
  EXPECT_EQ(asr.current_workers, 3);
  EXPECT_FALSE(log_->has(LOG_ERROR, "Task can't add. Id "));
}

// Callers adding tasks at once take the workers others just added: each must
// still get a worker of its own, since the recogniser can always grow.
TEST_F(QueueAsrTest, TasksAddedAtOnceAreNeverRefusedWhileTheWorkersCanGrow) {
  auto owned_asr = std::make_unique<queue_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  constexpr int kCallers = 8, kTasks = 300;
  std::latch start(kCallers);
  std::atomic<int> refused{0}, added{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      for (int n = 0; n < kTasks; ++n) {
        int id = 0;
        if (asr.add_task(stream_task(), &id) != ASR_OK) {
          ++refused;
          continue;
        }
        ++added;
        asr.end_stream(id, true);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(refused.load(), 0) << "of " << kCallers * kTasks;
  EXPECT_EQ(added.load(), kCallers * kTasks);
  EXPECT_FALSE(log_->has(LOG_ERROR, "Task can't add. Id "));
}

// One pool thread, two workers: a held job of one task keeps the thread busy
// while the other task's jobs queue behind it.
TEST_F(QueueAsrTest, ResetDropsQueuedJobsAndWaitStillAnswers) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<queue_asr_t>(model_, notifier, 1);
  auto& asr = *owned_asr;
  int busy = 0, a = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &busy), 0);
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);  // worker 1002, same single thread
  notifier->hold(busy);
  ASSERT_EQ(asr.push(busy, samples({1})), 0);
  ASSERT_TRUE(notifier->wait_holding());
  ASSERT_EQ(asr.push(a, samples({4})), 0);
  ASSERT_EQ(asr.push(a, samples({5})), 0);
  EXPECT_EQ(asr.end_stream(a, true), 0);
  EXPECT_EQ(asr.wait(a), 0);  // the dropped job is not an error
  notifier->release();
  EXPECT_EQ(asr.wait(busy), 0);
  EXPECT_EQ(asr.wait(0), 0);
  EXPECT_TRUE(notifier->notes_of(a).empty());  // the dropped audio never ran
  EXPECT_EQ(asr.state(a), ASR_IDLE);
}

}  // namespace
}  // namespace sonaro
