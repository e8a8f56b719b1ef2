#include "sonaro/core/thread_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/thread_start_failure.h"
#include "sonaro/core/tests/watchdog.h"

// Recognisers and pools live on the heap in these tests: ThreadSanitizer
// would take a mutex at a reused stack address for the earlier one.

namespace sonaro {
namespace {

constexpr auto kGuard = std::chrono::seconds(60);

struct events_t {
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    list.push_back(std::move(e));
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return list;
  }
  std::mutex mutex;
  std::vector<std::string> list;
};

bool broken(std::future<asr_status_t>& f) {
  try {
    f.get();
  } catch (const std::future_error& e) {
    return e.code() == std::future_errc::broken_promise;
  }
  return false;
}

TEST(ThreadPoolTest, FewerThanOneThreadIsRefused) {
  EXPECT_THROW(thread_pool_t(0), incorrect_use_exception);
  EXPECT_THROW(thread_pool_t(-3), incorrect_use_exception);
}

// EAGAIN from the system: the threads started before it are stopped and
// joined, and the failure says which thread it was.
TEST(ThreadPoolTest, AThreadThatCannotStartEndsTheStartedOnesAndIsReported) {
  const testing::watchdog_t watchdog(kGuard, "thread pool with a thread that cannot start");
  const int threads = testing::process_threads();
  for (const int nth : {1, 2, 4}) {
    testing::fail_thread_start(nth);
    std::string what;
    try {
      thread_pool_t pool(4);
    } catch (const runtime_exception& e) {
      what = e.what();
    }
    testing::fail_thread_start(0);
    EXPECT_EQ(what, "Thread pool cannot start thread " + std::to_string(nth) +
                        " of 4: Resource temporarily unavailable") << nth;
    EXPECT_EQ(testing::process_threads_settled(threads, kGuard), threads) << nth;
  }
  auto pool = std::make_unique<thread_pool_t>(4);
  EXPECT_EQ(pool->enqueue([] { return ASR_OK; }, 1).get(), ASR_OK);
}

TEST(ThreadPoolTest, YoungerJobOfAnotherTaskOvertakesABusyTask) {
  auto owned_pool = std::make_unique<thread_pool_t>(2);
  auto& pool = *owned_pool;
  events_t events;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::latch a1_running(1);
  auto a1 = pool.enqueue([&] {
    events.add("a1 start");
    a1_running.count_down();
    open.wait();
    events.add("a1 end");
    return ASR_OK;
  }, 1);
  a1_running.wait();
  auto a2 = pool.enqueue([&] {
    events.add("a2");
    return ASR_BUSY;
  }, 1);
  auto b1 = pool.enqueue([&] {
    events.add("b1");
    return ASR_ERROR;
  }, 2);
  // b1 was queued after a2 but runs while task 1 is busy, on the other thread.
  ASSERT_EQ(b1.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(b1.get(), ASR_ERROR);
  EXPECT_EQ(events.get(), (std::vector<std::string>{"a1 start", "b1"}));
  gate.set_value();
  EXPECT_EQ(a1.get(), ASR_OK);
  EXPECT_EQ(a2.get(), ASR_BUSY);
  EXPECT_EQ(events.get(), (std::vector<std::string>{"a1 start", "b1", "a1 end", "a2"}));
}

// Many short jobs over few threads: every job runs, each task's jobs in
// order and never two at once. A lost wakeup would leave futures unready.
TEST(ThreadPoolTest, ManyTasksRunInOrderPerTaskAndAllFinish) {
  constexpr int kTasks = 16;
  constexpr int kJobs = 200;
  for (int threads : {1, 3, 8}) {
    auto owned_pool = std::make_unique<thread_pool_t>(threads);
    auto& pool = *owned_pool;
    std::vector<int> next(kTasks, 0);      // per task: written only by its running job
    std::vector<int> in_flight(kTasks, 0);
    std::vector<std::future<asr_status_t>> futures;
    for (int j = 0; j < kJobs; ++j) {
      for (int t = 0; t < kTasks; ++t) {
        futures.push_back(pool.enqueue([&, t, j] {
          const bool ok = ++in_flight[t] == 1 && next[t] == j;
          next[t] = j + 1;
          --in_flight[t];
          return ok ? ASR_OK : ASR_ERROR;
        }, t + 1));
      }
    }
    for (auto& f : futures) {
      ASSERT_EQ(f.wait_for(kGuard), std::future_status::ready) << threads << " threads";
      EXPECT_EQ(f.get(), ASR_OK);
    }
    for (int t = 0; t < kTasks; ++t) EXPECT_EQ(next[t], kJobs);
  }
}

long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// Jobs queued behind a running one of their task, and the end of each job,
// leave the idle threads parked: the running job's thread takes the next.
// Waking them all would cost some 15 context switches per job.
TEST(ThreadPoolTest, JobsOfABusyTaskWakeNoIdleThread) {
  constexpr int kJobs = 500;
  auto pool = std::make_unique<thread_pool_t>(16);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::latch first_running(1);
  auto first = pool->enqueue([&] {
    first_running.count_down();
    open.wait();
    return ASR_OK;
  }, 1);
  first_running.wait();
  int ran = 0;  // written by task 1's jobs only, one at a time
  const long before = voluntary_switches();
  std::vector<std::future<asr_status_t>> futures;
  for (int j = 0; j < kJobs; ++j) futures.push_back(pool->enqueue([&] { return ++ran > 0 ? ASR_OK : ASR_ERROR; }, 1));
  gate.set_value();
  ASSERT_EQ(futures.back().wait_for(kGuard), std::future_status::ready);
  const long switches = voluntary_switches() - before;
  EXPECT_LT(switches, kJobs / 2);
  EXPECT_EQ(first.get(), ASR_OK);
  for (auto& f : futures) EXPECT_EQ(f.get(), ASR_OK);
  EXPECT_EQ(ran, kJobs);
}

TEST(ThreadPoolTest, DropJobsRemovesQueuedJobsOfTheTaskOnly) {
  auto owned_pool = std::make_unique<thread_pool_t>(1);
  auto& pool = *owned_pool;
  std::promise<void> gate;
  std::latch running(1);
  std::vector<std::string> ran;  // written by the single pool thread only
  auto a1 = pool.enqueue([&] {
    running.count_down();
    gate.get_future().wait();
    ran.push_back("a1");
    return ASR_OK;
  }, 1);
  running.wait();
  auto a2 = pool.enqueue([&] { ran.push_back("a2"); return ASR_OK; }, 1);
  auto b1 = pool.enqueue([&] { ran.push_back("b1"); return ASR_OK; }, 2);
  auto a3 = pool.enqueue([&] { ran.push_back("a3"); return ASR_OK; }, 1);
  pool.drop_jobs(1);
  gate.set_value();
  EXPECT_EQ(a1.get(), ASR_OK);  // the running job is not touched
  EXPECT_EQ(b1.get(), ASR_OK);
  EXPECT_TRUE(broken(a2));
  EXPECT_TRUE(broken(a3));
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1"}));
}

TEST(ThreadPoolTest, StopFinishesTheRunningJobAndBreaksQueuedOnes) {
  auto pool = std::make_unique<thread_pool_t>(1);
  std::promise<void> gate;
  std::latch running(1);
  auto a1 = pool->enqueue([&] {
    running.count_down();
    gate.get_future().wait();
    return ASR_LOOP_ENDED;
  }, 1);
  running.wait();
  auto b1 = pool->enqueue([] { return ASR_OK; }, 2);
  std::thread stopper([&] { pool->stop(); });
  EXPECT_TRUE(broken(b1));  // emptied out by stop before the join
  gate.set_value();
  stopper.join();
  EXPECT_EQ(a1.get(), ASR_LOOP_ENDED);
  pool.reset();  // destruction after stop joins nothing twice
}

TEST(ThreadPoolTest, ExceptionOfAJobLandsInItsFuture) {
  auto owned_pool = std::make_unique<thread_pool_t>(2);
  auto& pool = *owned_pool;
  auto f = pool.enqueue([]() -> asr_status_t { throw runtime_exception("x"); }, 7);
  EXPECT_THROW(f.get(), runtime_exception);
  auto g = pool.enqueue([] { return ASR_OK; }, 7);  // the task is free again
  EXPECT_EQ(g.get(), ASR_OK);
}

}  // namespace
}  // namespace sonaro
