/*
 * Tests a recogniser with a fixed number of workers: a task is added to an idle worker, fed jobs
 * by push or start, then ended, cancelled or waited on. Jobs run on pool threads, so the tests
 * hold a notification to pin a job in place and read the recorded notes and log lines to see what
 * ran. add_task must come first, since it yields the identifier the other calls look up. Its
 * worker stays taken until the task is reset, cancelled or otherwise finished. The fixture's
 * pipelines recognise, fail or throw as a test needs.
 */
#include "sonaro/core/shared_asr.h"

#include <gtest/gtest.h>

#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/tests/recogniser_fixture.h"

namespace sonaro {
namespace {

using testing::recording_notifier_t;
using SharedAsrTest = testing::RecogniserTest;

// The refusal comes from the constructor, so no recogniser without workers comes into being.
TEST_F(SharedAsrTest, WorkerCountBelowOneIsRefused) {
  EXPECT_THROW(shared_asr_t(model_, nullptr, 0), incorrect_use_exception);
  EXPECT_THROW(shared_asr_t(model_, nullptr, -1), incorrect_use_exception);
}

TEST_F(SharedAsrTest, TasksTakeIdleWorkersInKeyOrder) {
  auto owned_asr = std::make_unique<shared_asr_t>(model_, nullptr, 2);
  auto& asr = *owned_asr;
  // A zero asks add_task for a generated identifier; a non-zero value is used as the caller's own.
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  ASSERT_EQ(asr.add_task(stream_task(), &b), 0);
  // Task identifiers and worker keys are counted apart. They agree here because both counts start
  // at 1001 and each task took the next worker.
  EXPECT_EQ(a, 1001);
  EXPECT_EQ(b, 1002);
  EXPECT_EQ(asr.worker_of(a), 1001);
  EXPECT_EQ(asr.worker_of(b), 1002);
  // Both workers are taken, and this recogniser answers busy instead of adding a third.
  EXPECT_EQ(asr.add_task(stream_task(), &c), ASR_BUSY);
  EXPECT_TRUE(log_->has(LOG_DEBUG, "Task is assigned. Worker:1002, taskID 1002"));
  EXPECT_EQ(asr.get_rtf(), 0.0f);  // no audio processed yet
}

TEST_F(SharedAsrTest, UnknownTaskGivesMinus3Everywhere) {
  auto owned_asr = std::make_unique<shared_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  task_results_t r;
  // No task was added, so each call has to stop at the lookup of the identifier, before it touches
  // a worker.
  const int id = 4242;
  EXPECT_EQ(asr.start(id), ASR_WRONG_TASK);
  EXPECT_EQ(asr.run(id), ASR_WRONG_TASK);
  EXPECT_EQ(asr.push(id, samples({1})), ASR_WRONG_TASK);
  EXPECT_EQ(asr.end_stream(id, false), ASR_WRONG_TASK);
  EXPECT_EQ(asr.end_stream(id, true), ASR_WRONG_TASK);
  EXPECT_EQ(asr.change_lm(id, stream_task()), ASR_WRONG_TASK);
  EXPECT_EQ(asr.state(id), ASR_WRONG_TASK);
  EXPECT_EQ(asr.get_result(id, r), ASR_WRONG_TASK);
  EXPECT_EQ(asr.wait(id), ASR_WRONG_TASK);
  EXPECT_EQ(asr.cancel(id), ASR_WRONG_TASK);
  EXPECT_EQ(asr.set_params(id, {}), ASR_WRONG_TASK);
}

TEST_F(SharedAsrTest, JobsOfOneTaskRunInOrderWhileAnotherTaskOvertakes) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 2);
  auto& asr = *owned_asr;
  int a = 0, b = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  ASSERT_EQ(asr.add_task(stream_task(), &b), 0);
  // The hold has to be set before the push; otherwise the first job could notify and finish with
  // nothing to stop it.
  notifier->hold(a);
  ASSERT_EQ(asr.push(a, samples({1})), 0);
  ASSERT_TRUE(notifier->wait_holding());  // a's first job is inside its notification
  ASSERT_EQ(asr.push(a, samples({2})), 0);
  ASSERT_EQ(asr.push(b, samples({7})), 0);
  // The held job occupies one pool thread, so b can only be notified now if another thread picks
  // up its job while a's second job stays queued.
  ASSERT_TRUE(notifier->wait_count(b, 1));  // queued later, ran first
  // The notifier records a note before it blocks, so the held one already counts. A second note
  // here would mean that two jobs of the same task overlapped.
  EXPECT_EQ(notifier->notes_of(a).size(), 1u);
  notifier->release();
  EXPECT_EQ(asr.wait(a), ASR_OK);
  EXPECT_EQ(asr.wait(b), ASR_OK);
  const auto notes = notifier->notes();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].task, a);
  EXPECT_EQ(notes[0].texts, std::vector<std::string>{"P:1"});
  EXPECT_EQ(notes[1].task, b);
  EXPECT_EQ(notes[1].texts, std::vector<std::string>{"P:7"});
  EXPECT_EQ(notes[2].task, a);
  // The partial text grows with the stream: sample 1 gives P:1, and sample 2 then gives P:1 2.
  EXPECT_EQ(notes[2].texts, std::vector<std::string>{"P:1 2"});
  // The final pass runs on this thread before end_stream returns.
  EXPECT_EQ(asr.end_stream(a, false), 0);
  EXPECT_EQ(notifier->notes_of(a).back().texts, std::vector<std::string>{"F:1 2"});
  EXPECT_EQ(notifier->notes_of(a).back().code, ASR_IDLE);
  EXPECT_GT(asr.get_rtf(), 0.0f);
}

TEST_F(SharedAsrTest, WaitAnswersTheLastJobOnceThenZero) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 2);
  auto& asr = *owned_asr;
  int a = 0, y = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  ASSERT_EQ(asr.add_task(file_task(), &y), 0);  // its pulls fail: start gives -1
  EXPECT_EQ(asr.wait(a), 0);                    // nothing queued yet
  ASSERT_EQ(asr.start(a), 0);
  EXPECT_EQ(asr.wait(a), 0);
  EXPECT_EQ(asr.wait(a), 0);
  ASSERT_EQ(asr.start(y), 0);
  // Waiting uses up the outcome: the first call answers -1 for the failed start, and the next
  // answers 0 because nothing is left to report.
  EXPECT_EQ(asr.wait(y), ASR_ERROR);
  EXPECT_EQ(asr.wait(y), 0);
}

TEST_F(SharedAsrTest, WaitForAllGoesInKeyOrderAndAnswersTheLast) {
  auto owned_asr = std::make_unique<shared_asr_t>(model_, nullptr, 2);
  auto& asr = *owned_asr;
  int a = 0, y = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  ASSERT_EQ(asr.add_task(file_task(), &y), 0);
  // The failing task starts first but sits on the higher key. Answering in order of starting would
  // end with a's 0; going by key, 1001 then 1002, ends with y's error.
  ASSERT_EQ(asr.start(y), 0);
  ASSERT_EQ(asr.start(a), 0);
  EXPECT_EQ(asr.wait(0), ASR_ERROR);  // worker 1002's job is waited on last
  EXPECT_EQ(asr.wait(0), 0);
  ASSERT_EQ(asr.start(a), 0);
  // Only a has a new job, and y's failure was already reported, so it must not show up again.
  EXPECT_EQ(asr.wait(0), 0);
}

TEST_F(SharedAsrTest, EndStreamStopsAtAFailedJob) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 1);
  auto& asr = *owned_asr;
  int y = 0;
  ASSERT_EQ(asr.add_task(file_task(), &y), 0);
  ASSERT_EQ(asr.start(y), 0);
  // Ending the stream first waits for the queued job, and returns its failure instead of going on
  // to the final pass.
  EXPECT_EQ(asr.end_stream(y, false), ASR_ERROR);
  const auto notes = notifier->notes_of(y);
  ASSERT_EQ(notes.size(), 1u);  // the error of the start job, no final pass
  EXPECT_EQ(notes[0].code, ASR_ERROR);
}

// A reset abandons the task's audio: a job the pool had already taken when
// the reset came is refused by the worker, and that refusal is the caller's
// own doing, not a failure to report later. Each round races the reset
// against the pool thread, so the late job is hit in some rounds.
TEST_F(SharedAsrTest, ResetTaskLeavesNoFailureToWaitFor) {
  auto owned_asr = std::make_unique<shared_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  for (int round = 0; round < 300; ++round) {
    int a = 0;
    ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
    ASSERT_EQ(asr.push(a, samples({1})), 0);
    ASSERT_EQ(asr.push(a, samples({2})), 0);
    // With a single worker, the next round's add_task also checks that this reset gave the worker
    // back.
    ASSERT_EQ(asr.end_stream(a, true), 0);
    ASSERT_EQ(asr.wait(a), 0) << "round " << round;
    // Waiting by identifier and waiting for all are both asked, so a late refusal can't stay
    // behind for either of them.
    ASSERT_EQ(asr.wait(0), 0) << "round " << round;
  }
}

// A pushed task the caller still holds is copied, so changing it afterwards
// changes nothing; one handed over whole is queued as it is.
TEST_F(SharedAsrTest, PushCopiesOnlyATaskTheCallerStillHolds) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 1);
  auto& asr = *owned_asr;
  int a = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  notifier->hold(a);
  ASSERT_EQ(asr.push(a, samples({1})), 0);
  ASSERT_TRUE(notifier->wait_holding());  // the next jobs wait behind this one
  auto kept = samples({2});
  ASSERT_EQ(asr.push(a, kept), 0);
  // Had push queued the caller's own object, this change would reach the waiting job and the final
  // text would hold 9 in place of 2.
  kept->samples = {9};
  auto given = samples({3});
  // A weak pointer watches the task without owning it. A second shared pointer would leave the
  // caller still holding the task, the case in which push copies.
  const std::weak_ptr<asr_buf_task_t> watch = given;
  ASSERT_EQ(asr.push(a, std::move(given)), 0);
  // The local pointer was moved away, so a live object means the queue holds that very one. This
  // is checked before release(), because the task may be gone once its job has run.
  EXPECT_FALSE(watch.expired()) << "queued without a copy";
  notifier->release();
  ASSERT_EQ(asr.wait(a), 0);
  ASSERT_EQ(asr.end_stream(a, false), 0);
  EXPECT_EQ(notifier->notes_of(a).back().texts, std::vector<std::string>{"F:1 2 3"});
}

// A subclass that can empty its worker table, the only way to have none.
struct emptied_shared_asr_t : shared_asr_t {
  using shared_asr_t::shared_asr_t;
  void drop_workers() {
    std::lock_guard<std::mutex> lock(workers_mutex);
    workers.clear();
  }
};

TEST_F(SharedAsrTest, CancelAllWithNoWorkersGivesMinus1) {
  auto owned_asr = std::make_unique<emptied_shared_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  // A worker without a task leaves nothing to cancel, and that counts as success; the same call on
  // the empty table below is an error.
  EXPECT_EQ(asr.cancel(0), 0);
  asr.drop_workers();
  EXPECT_EQ(asr.cancel(0), ASR_ERROR);
  int id = 0;
  // Having no workers is answered in the same way as having no idle one.
  EXPECT_EQ(asr.add_task(stream_task(), &id), ASR_BUSY);
}

TEST_F(SharedAsrTest, CancelFreesTheWorker) {
  auto owned_asr = std::make_unique<shared_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  int a = 0, b = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  EXPECT_EQ(asr.cancel(a), 0);
  EXPECT_EQ(asr.worker_of(a), -1);
  // The cancel removed the identifier, so repeating it reports an unknown task, not a second
  // success.
  EXPECT_EQ(asr.cancel(a), ASR_WRONG_TASK);
  EXPECT_EQ(asr.add_task(stream_task(), &b), 0);
}

TEST_F(SharedAsrTest, LiveCallerIdentifierIsRefused) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  // Three workers leave idle ones at the second add, so its refusal can only come from the
  // identifier.
  auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 3);
  auto& asr = *owned_asr;
  int mine = 77;
  ASSERT_EQ(asr.add_task(stream_task(), &mine), 0);
  int again = 77;
  EXPECT_EQ(asr.add_task(stream_task(), &again), ASR_INCORRECT_USE);
  EXPECT_TRUE(log_->has(LOG_ERROR, "Task is not added. Task id 77 is in use."));
  // The refused task took no worker: pushes still reach the first task only.
  ASSERT_EQ(asr.push(77, samples({3})), 0);
  EXPECT_EQ(asr.wait(77), 0);
  EXPECT_EQ(notifier->notes_of(77).size(), 1u);
  // Once it ended, the identifier may be used again.
  ASSERT_EQ(asr.end_stream(77, true), 0);
  EXPECT_EQ(asr.add_task(stream_task(), &again), 0);
  // Generated identifiers skip a live caller's identifier.
  int caller = 1001;
  ASSERT_EQ(asr.add_task(stream_task(), &caller), 0);
  // Generated identifiers start at 1001, which the task above holds, so the next number, 1002, is
  // given. This task also takes the last of the three workers.
  int generated = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &generated), 0);
  EXPECT_EQ(generated, 1002);
}

TEST_F(SharedAsrTest, ReusedIdentifierResolvesToTheNewTaskOnly) {
  auto owned_asr = std::make_unique<shared_asr_t>(model_, nullptr, 2);
  auto& asr = *owned_asr;
  int other = 0, five = 5;
  ASSERT_EQ(asr.add_task(stream_task(), &other), 0);  // worker 1001
  ASSERT_EQ(asr.add_task(stream_task(), &five), 0);   // worker 1002
  ASSERT_EQ(asr.end_stream(five, true), 0);
  ASSERT_EQ(asr.end_stream(other, true), 0);
  // Worker 1002 was freed first, yet the new task goes to 1001: idle workers are taken by key, not
  // by order of release. Identifier 5 thus moves from one worker to the other.
  ASSERT_EQ(asr.add_task(stream_task(), &five), 0);  // worker 1001 now
  EXPECT_EQ(asr.worker_of(five), 1001);
  // The ended task's entry on worker 1002 is gone: after the cancel no
  // operation on 5 reaches that worker.
  EXPECT_EQ(asr.cancel(five), 0);
  EXPECT_EQ(asr.worker_of(five), -1);
  EXPECT_EQ(asr.push(five, samples({1})), ASR_WRONG_TASK);
}

TEST_F(SharedAsrTest, CallsFromInsideANotificationAreRefused) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 2);
  auto& asr = *owned_asr;
  int a = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &a), 0);
  std::vector<int> answers;
  float rtf = -1.0f;
  // The hook writes the test's local variables from a pool thread, so wait(a) must return before
  // they are read below.
  notifier->on_notify([&](int id) {
    if (!answers.empty()) return;
    task_results_t r;
    int fresh = 0;
    // Braces evaluate the calls from left to right. Were an end or a cancel obeyed, the calls
    // after it would answer for a task already gone; were a wait obeyed, the job would wait for
    // itself.
    answers = {asr.push(id, samples({9})), asr.wait(id),        asr.wait(0),
               asr.get_result(id, r),      asr.end_stream(id, false), asr.end_stream(id, true),
               asr.cancel(id),             asr.cancel(0),       asr.add_task(stream_task(), &fresh),
               asr.state(id),              asr.start(id),       asr.run(id),
               asr.set_params(id, {}),     asr.change_lm(id, stream_task())};
    rtf = asr.get_rtf();
  });
  ASSERT_EQ(asr.push(a, samples({1})), 0);
  EXPECT_EQ(asr.wait(a), 0);
  EXPECT_EQ(answers, std::vector<int>(14, ASR_INCORRECT_USE));
  // get_rtf has no error code to return, so its refusal is 0. The starting value of -1 shows that
  // the hook really ran.
  EXPECT_EQ(rtf, 0.0f);
  EXPECT_EQ(asr.state(a), ASR_BUSY_STATE);  // nothing was cancelled
}

TEST_F(SharedAsrTest, ExceptionsInJobsAreNotifiedAndCancelTheTask) {
  for (const auto& c : testing::throwing_cases()) {
    SCOPED_TRACE(c.pipeline);
    // The out-of-memory case gives up the reserve, so it is filled again before each case to keep
    // the check of held() independent of the order.
    memory_reserve_t::instance().allocate();
    auto notifier = std::make_shared<recording_notifier_t>(false);
    auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 1);
    auto& asr = *owned_asr;
    int id = 0;
    ASSERT_EQ(asr.add_task(stream_task(c.pipeline), &id), 0);
    ASSERT_EQ(asr.start(id), 0);
    // The failed job cancels its own task and unbinds the identifier, so the wait covers all
    // workers instead.
    EXPECT_EQ(asr.wait(0), c.code);
    const auto notes = notifier->notes_of(id);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, c.code);
    EXPECT_TRUE(notes[0].texts.empty());
    EXPECT_TRUE(log_->has(LOG_ERROR, c.prefix));
    EXPECT_EQ(asr.worker_of(id), -1);  // cancelled
    // For throw_alloc, whose code is -9, the reserve must be gone; for the other four cases it
    // must still be held.
    EXPECT_EQ(memory_reserve_t::instance().held(), c.code != ASR_OUT_OF_MEMORY);
    int next = 0;
    EXPECT_EQ(asr.add_task(stream_task(), &next), 0);  // the worker is free
  }
  memory_reserve_t::instance().allocate();
}

TEST_F(SharedAsrTest, FailureWhileAddingGivesTheWorkerBack) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<shared_asr_t>(model_, notifier, 1);
  auto& asr = *owned_asr;
  for (const char* pipeline : testing::fragile_pipelines()) {
    SCOPED_TRACE(pipeline);
    int bad = 0;
    EXPECT_ANY_THROW(asr.add_task(stream_task(pipeline), &bad));
    EXPECT_EQ(asr.worker_of(bad), -1);
    int good = 0;
    // There is one worker, so this add succeeds only if the failed one returned it. The text F:4
    // then shows that the worker still recognises normally.
    ASSERT_EQ(asr.add_task(stream_task(), &good), 0);
    ASSERT_EQ(asr.push(good, samples({4})), 0);
    ASSERT_EQ(asr.end_stream(good, false), 0);
    EXPECT_EQ(notifier->notes_of(good).back().texts, std::vector<std::string>{"F:4"});
  }
  // One of these pipelines throws bad_alloc, so the reserve is filled again for the tests that
  // follow.
  memory_reserve_t::instance().allocate();
}

TEST_F(SharedAsrTest, ThrowingNotifierStillCancelsTheFailedTask) {
  struct throwing_notifier_t : asr_base_notifier_t {
    // This throws while the job's first exception is being reported. The second one must neither
    // escape the pool thread, which would end the process, nor skip the cancel.
    void notify(int, int, task_results_t) override { throw std::runtime_error("client"); }
    bool is_cumulative() const override { return false; }
  };
  auto owned_asr = std::make_unique<shared_asr_t>(model_, std::make_shared<throwing_notifier_t>(), 1);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task("throw_runtime"), &id), 0);
  ASSERT_EQ(asr.start(id), 0);
  EXPECT_EQ(asr.wait(0), ASR_ERROR);
  EXPECT_TRUE(log_->has(LOG_ERROR, "Exception at worker. ex: the notifier failed too"));
  EXPECT_EQ(asr.worker_of(id), -1);
  int next = 0;
  EXPECT_EQ(asr.add_task(stream_task(), &next), 0);
}

TEST_F(SharedAsrTest, PushOfAnUnknownTaskTypeThrows) {
  // Deriving from the task base lets this type compile as an argument to push, so it can only be
  // refused at run time.
  struct other_task_t : asr_base_task_t {};
  auto owned_asr = std::make_unique<shared_asr_t>(model_, nullptr, 1);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  // The exception reaches the caller directly from push, not later as the outcome of a job.
  EXPECT_THROW(asr.push(id, std::make_shared<other_task_t>()), runtime_exception);
  EXPECT_TRUE(log_->has(LOG_ERROR, "Task type is not defined"));
}

}  // namespace
}  // namespace sonaro
