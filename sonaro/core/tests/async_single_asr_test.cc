/*
 * Runs a recogniser that holds one task and works in the background: a test adds a task, pushes
 * samples, then reads the outcome from return codes, from get_result or from a recording notifier.
 * The notifier is shared with the recogniser, and its notes are looked up by the identifier
 * add_task gave. Expected texts start with P: while the stream is open and F: once end_stream has
 * closed it, followed by the values pushed. Unless a test waits on the notifier itself, wait or
 * end_stream has to come before the notes are read, as a run may still be adding to them.
 */
#include "sonaro/core/async_single_asr.h"

#include <gtest/gtest.h>

#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/tests/recogniser_fixture.h"

namespace sonaro {
namespace {

using testing::recording_notifier_t;
using AsyncSingleAsrTest = testing::RecogniserTest;

TEST_F(AsyncSingleAsrTest, RunsWithoutAnyoneWaiting) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  ASSERT_EQ(asr.push(id, samples({3})), 0);
  // A deferred run would only start inside wait().
  ASSERT_TRUE(notifier->wait_count(id, 1));
  EXPECT_EQ(notifier->notes_of(id)[0].texts, std::vector<std::string>{"P:3"});
}

TEST_F(AsyncSingleAsrTest, WaitCollectsOnceAndChecksTheIdentifier) {
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, nullptr);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  EXPECT_EQ(asr.start(id + 1), ASR_WRONG_TASK);
  EXPECT_EQ(asr.push(id + 1, samples({1})), ASR_WRONG_TASK);
  ASSERT_EQ(asr.push(id, samples({1})), 0);
  EXPECT_EQ(asr.wait(id + 1), ASR_WRONG_TASK);
  EXPECT_EQ(asr.wait(id), 0);  // the pipeline needs more audio
  // The run was collected by the wait above; a second wait with nothing left to collect answers 0
  // too, not an error.
  EXPECT_EQ(asr.wait(id), 0);
  ASSERT_EQ(asr.start(id), 0);
  // Here 0 is accepted in place of the task's identifier, although id + 1 was refused above.
  EXPECT_EQ(asr.wait(0), 0);
}

TEST_F(AsyncSingleAsrTest, PushesAreProcessedInOrder) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  // No wait between the pushes, so a later one may arrive while an earlier one is still being
  // processed; a lost or swapped value would show in the final text.
  for (float v : {1.0f, 2.0f, 3.0f}) ASSERT_EQ(asr.push(id, samples({v})), 0);
  EXPECT_EQ(asr.wait(id), 0);
  EXPECT_EQ(asr.end_stream(id, false), 0);
  EXPECT_EQ(notifier->notes_of(id).back().texts, std::vector<std::string>{"F:1 2 3"});
}

TEST_F(AsyncSingleAsrTest, EndStreamRightAfterAPushEndsOnce) {
  auto notifier = std::make_shared<recording_notifier_t>(true);
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  ASSERT_EQ(asr.push(id, samples({6})), 0);
  ASSERT_EQ(asr.end_stream(id, false), 0);  // collects the push's run first
  size_t finals = 0;
  // The comparison adds 1 for an ending note and 0 for any other.
  for (const auto& n : notifier->notes_of(id)) finals += n.code == ASR_ENDED;
  EXPECT_EQ(finals, 1u);
  task_results_t r;
  ASSERT_EQ(asr.get_result(id, r), 0);
  // The push's partial entry is still there after the end, ahead of the final one.
  EXPECT_EQ(testing::entry_texts(r), (std::vector<std::string>{"P:6", "F:6"}));
}

TEST_F(AsyncSingleAsrTest, GetResultWaitsForTheRun) {
  auto notifier = std::make_shared<recording_notifier_t>(true);
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  // Set before the push, or the run could notify and finish before the hold took effect.
  notifier->hold(id);
  ASSERT_EQ(asr.push(id, samples({8})), 0);
  ASSERT_TRUE(notifier->wait_holding());
  task_results_t r;
  // On a thread of its own, because get_result blocks until the run ends and this thread has to
  // stay free to call release.
  auto got = std::async(std::launch::async, [&] { return asr.get_result(id, r); });
  // The run cannot end while its notification is held.
  EXPECT_EQ(got.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  notifier->release();
  EXPECT_EQ(got.get(), 0);
  EXPECT_EQ(testing::entry_texts(r), std::vector<std::string>{"P:8"});
}

TEST_F(AsyncSingleAsrTest, CallsFromInsideANotificationAreRefused) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  std::vector<int> answers;
  notifier->on_notify([&](int task) {
    // Later notifications must not overwrite the answers of the first.
    if (!answers.empty()) return;
    task_results_t r;
    answers = {asr.push(task, samples({2})), asr.start(task), asr.wait(task), asr.wait(0),
               asr.get_result(task, r)};
  });
  ASSERT_EQ(asr.push(id, samples({1})), 0);
  // Waiting first also means the callback has finished writing answers before they are compared.
  EXPECT_EQ(asr.wait(id), 0);
  EXPECT_EQ(answers, std::vector<int>(5, ASR_INCORRECT_USE));
}

TEST_F(AsyncSingleAsrTest, FailureWhileAddingLeavesItIdle) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  // One recogniser serves the whole loop, so each failed add must leave it fit for the good task
  // that follows.
  for (const char* pipeline : testing::fragile_pipelines()) {
    SCOPED_TRACE(pipeline);
    int bad = 0;
    EXPECT_ANY_THROW(asr.add_task(stream_task(pipeline), &bad));
    EXPECT_EQ(asr.state(0), ASR_IDLE);
    int good = 0;
    ASSERT_EQ(asr.add_task(stream_task(), &good), 0);
    ASSERT_EQ(asr.push(good, samples({2})), 0);
    ASSERT_EQ(asr.end_stream(good, false), 0);
    EXPECT_EQ(notifier->notes_of(good).back().texts, std::vector<std::string>{"F:2"});
  }
  memory_reserve_t::instance().allocate();
}

// Audio pushed after a reset belongs to no task: it must not reach the next.
TEST_F(AsyncSingleAsrTest, AudioPushedAfterAResetIsRefused) {
  auto notifier = std::make_shared<recording_notifier_t>(false);
  auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int old = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &old), 0);
  ASSERT_EQ(asr.end_stream(old, true), 0);
  EXPECT_EQ(asr.push(old, samples({7})), ASR_WRONG_TASK);
  int next = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &next), 0);
  ASSERT_EQ(asr.push(next, samples({5})), 0);
  ASSERT_EQ(asr.end_stream(next, false), 0);
  // Had the refused 7 reached this task, the text would be F:7 5.
  EXPECT_EQ(notifier->notes_of(next).back().texts, std::vector<std::string>{"F:5"});
}

TEST_F(AsyncSingleAsrTest, ExceptionsInARunAreNotifiedAndLeaveItIdle) {
  for (const auto& c : testing::throwing_cases()) {
    SCOPED_TRACE(c.pipeline);
    // The reserve is one instance for the process, and the out-of-memory case leaves it given up,
    // so each case starts by filling it.
    memory_reserve_t::instance().allocate();
    auto notifier = std::make_shared<recording_notifier_t>(false);
    auto owned_asr = std::make_unique<async_single_asr_t>(model_, notifier);
    auto& asr = *owned_asr;
    int id = 0;
    ASSERT_EQ(asr.add_task(stream_task(c.pipeline), &id), 0);
    ASSERT_EQ(asr.start(id), 0);
    EXPECT_EQ(asr.wait(0), c.code);
    const auto notes = notifier->notes_of(id);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, c.code);
    EXPECT_TRUE(log_->has(LOG_ERROR, c.prefix));
    EXPECT_EQ(asr.state(0), ASR_IDLE);
    EXPECT_EQ(asr.task_id(), -1);
    // Expected held after every code but ASR_OUT_OF_MEMORY.
    EXPECT_EQ(memory_reserve_t::instance().held(), c.code != ASR_OUT_OF_MEMORY);
  }
  memory_reserve_t::instance().allocate();
}

}  // namespace
}  // namespace sonaro
