/*
 * Exercises single_asr_t on pipelines made of the test processors, so the expected text is simply
 * the pushed numbers. A task is bound by add_task, fed by push, stepped by run or start, and
 * closed by end_stream or cancel. Results go to the notifier as they arise, or wait for get_result
 * when the notifier is cumulative. The tests pin the status codes, the state left behind, and
 * which audio ends up in which task.
 */
#include "sonaro/core/single_asr.h"

#include <gtest/gtest.h>

#include <memory>
#include <filesystem>
#include <fstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"

// Recognisers and pools live on the heap in these tests: ThreadSanitizer
// would take a mutex at a reused stack address for the earlier one.

namespace sonaro {
namespace {

struct recorded_t {
  int task;
  int code;
  task_results_t results;
};

// Keeps the notify calls in order of arrival. There is no lock around the list, since the tests
// read it after run, start or end_stream has returned.
struct test_notifier_t : asr_base_notifier_t {
  explicit test_notifier_t(bool cumulative_) : cumulative(cumulative_) {}
  void notify(int task_id, int code, task_results_t results) override {
    calls.push_back({task_id, code, std::move(results)});
    // The call is recorded before the hook runs. An empty std::function throws when called, hence
    // the check.
    if (on_notify) on_notify(task_id);
  }
  // With true, an ended task stays in ASR_ENDED until get_result reads it; with false, it goes
  // straight to ASR_IDLE.
  bool is_cumulative() const override { return cumulative; }
  bool cumulative;
  std::vector<recorded_t> calls;
  std::function<void(int)> on_notify;
};

// Carries no audio of its own: samples follow through push. The pipeline argument must name an
// entry of the archive's config for add_task to succeed.
std::shared_ptr<asr_buf_task_t> stream_task(std::string pipeline = "pipeline") {
  auto t = std::make_shared<asr_buf_task_t>();
  t->stream = true;
  t->params = {std::move(pipeline), "base", "base"};
  return t;
}

// A mere carrier of audio for push, so params stay unset. Passed as a temporary, it has no other
// owner left in the test.
std::shared_ptr<asr_buf_task_t> samples(std::vector<float> s) {
  auto t = std::make_shared<asr_buf_task_t>();
  t->stream = true;
  t->samples = std::move(s);
  return t;
}

// Flattens results for comparison: a final entry with the text "1 2" becomes "F:1 2", a partial
// one "P:1 2". An entry without hypotheses makes at(0) throw, which fails the test.
std::vector<std::string> texts(const task_results_t& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back((e.final ? "F:" : "P:") + e.result.hypotheses.at(0).text);
  return out;
}

// The test processors are registered when the fixture is constructed, thus before SetUp, and
// unregistered after the test body has destroyed its recogniser.
class SingleAsrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_t::instance().level = 0;
    // The "broken" entry names a type that is not registered. Loading still succeeds, and the
    // error shows up in add_task.
    const std::string path = testing::make_archive(
        "m.zarc", {{"config.json", R"({"version": "v.1.0.0",
            "pipeline": {"mode": "STREAM", "src": {"type": "test_buf_source"}, "dec": {"type": "test_decoder"}},
            "filepipe": {"mode": "FILE", "src": {"type": "test_buf_source"}, "dec": {"type": "test_decoder"}},
            "broken": {"src": {"type": "nonsense"}},
            "args": {"out_score": "no"}})"}});
    model_ = std::make_shared<model_t>();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a model
    // that did not load.
    ASSERT_EQ(model_->load(path, true, "config.json"), 0);
  }
  void TearDown() override { log_t::instance().level = 2; }
  std::shared_ptr<model_t> model_;
  testing::scoped_test_procs_t procs_;
};

// An id of 0 asks the recogniser for a number; any other value passed in is used as it is.
TEST_F(SingleAsrTest, IdsStartAt1001AndCallerIdsAreKept) {
  auto owned_asr = std::make_unique<single_asr_t>(model_, nullptr);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  EXPECT_EQ(id, 1001);
  // The refused call must leave id at 1001, because the cancel below uses it to name the running
  // task.
  EXPECT_EQ(asr.add_task(stream_task(), &id), ASR_BUSY);  // not idle
  EXPECT_EQ(asr.cancel(id), 0);
  int mine = 77;
  ASSERT_EQ(asr.add_task(stream_task(), &mine), 0);
  EXPECT_EQ(mine, 77);
  asr.cancel(mine);
  int next = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &next), 0);
  // Neither the refused add_task nor the caller's 77 used up a number, so 1002 follows 1001.
  EXPECT_EQ(next, 1002);
}

TEST_F(SingleAsrTest, WrongIdAndIdleRun) {
  auto owned_asr = std::make_unique<single_asr_t>(model_, nullptr);
  auto& asr = *owned_asr;
  EXPECT_EQ(asr.run(0), ASR_LOOP_ENDED);  // idle
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  // The bound task is the sole valid id, so id + 1 must be turned down by each entry point.
  EXPECT_EQ(asr.run(id + 1), ASR_WRONG_TASK);
  EXPECT_EQ(asr.push(id + 1, samples({1})), ASR_WRONG_TASK);
  EXPECT_EQ(asr.end_stream(id + 1, false), ASR_WRONG_TASK);
  task_results_t r;
  EXPECT_EQ(asr.get_result(id + 1, r), ASR_WRONG_TASK);
}

TEST_F(SingleAsrTest, BindFailuresLeaveRecogniserIdle) {
  auto owned_asr = std::make_unique<single_asr_t>(model_, nullptr);
  auto& asr = *owned_asr;
  int id = 0;
  EXPECT_EQ(asr.add_task(stream_task("broken"), &id), -5);
  EXPECT_EQ(asr.state(0), ASR_IDLE);
  EXPECT_EQ(asr.add_task(stream_task("missing"), &id), -5);
  // Had a failed bind left the recogniser occupied, this would answer ASR_BUSY.
  EXPECT_EQ(asr.add_task(stream_task(), &id), 0);
}

TEST_F(SingleAsrTest, StreamNotifiesPartialsDropsRepeatsAndEndsOnCallerThread) {
  auto notifier = std::make_shared<test_notifier_t>(false);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  ASSERT_EQ(asr.push(id, samples({1, 2})), 0);
  EXPECT_EQ(asr.run(id), ASR_OK);
  // The source has nothing pending, but the decoder still answers "1 2", as its text is cleared on
  // reset and not on reading.
  EXPECT_EQ(asr.run(id), ASR_OK);  // the same partial again: nothing new
  ASSERT_EQ(notifier->calls.size(), 1u);
  ASSERT_EQ(asr.push(id, samples({3})), 0);
  EXPECT_EQ(asr.end_stream(id, false), 0);
  // No waiting is needed: the partial with the last audio and the final result are both delivered
  // before end_stream returns.
  ASSERT_EQ(notifier->calls.size(), 3u);
  EXPECT_EQ(texts(notifier->calls[0].results), std::vector<std::string>{"P:1 2"});
  EXPECT_EQ(notifier->calls[0].code, ASR_BUSY_STATE);
  EXPECT_EQ(texts(notifier->calls[1].results), std::vector<std::string>{"P:1 2 3"});
  EXPECT_EQ(texts(notifier->calls[2].results), std::vector<std::string>{"F:1 2 3"});
  EXPECT_EQ(notifier->calls[2].code, ASR_IDLE);
  EXPECT_EQ(asr.state(id), ASR_IDLE);
}

// Audio of a task handed over whole is taken without a copy, but only into
// an empty buffer; a task the caller still holds keeps its samples.
TEST_F(SingleAsrTest, PushTakesTheAudioOnlyOfATaskNobodyElseHolds) {
  auto notifier = std::make_shared<test_notifier_t>(false);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  const auto kept = samples({1, 2});
  ASSERT_EQ(asr.push(id, kept), 0);
  EXPECT_EQ(kept->samples, (std::vector<float>{1, 2}));
  // The samples 1 and 2 have not been run yet, so 3 has to be appended; replacing the buffer would
  // lose them.
  ASSERT_EQ(asr.push(id, samples({3})), 0);  // joins the waiting audio
  EXPECT_EQ(asr.run(id), ASR_OK);
  // The run above drained the buffer, so this audio meets an empty one.
  ASSERT_EQ(asr.push(id, samples({4})), 0);  // taken whole
  EXPECT_EQ(asr.end_stream(id, false), 0);
  ASSERT_EQ(notifier->calls.size(), 3u);
  EXPECT_EQ(texts(notifier->calls[0].results), std::vector<std::string>{"P:1 2 3"});
  EXPECT_EQ(texts(notifier->calls[2].results), std::vector<std::string>{"F:1 2 3 4"});
  EXPECT_EQ(kept->samples, (std::vector<float>{1, 2}));
}

TEST_F(SingleAsrTest, CumulativeNotifierKeepsResultsUntilRead) {
  auto notifier = std::make_shared<test_notifier_t>(true);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  asr.push(id, samples({5}));
  asr.run(id);
  asr.push(id, samples({6}));
  EXPECT_EQ(asr.end_stream(id, false), 0);
  EXPECT_EQ(asr.state(id), ASR_ENDED);
  task_results_t r;
  ASSERT_EQ(asr.get_result(id, r), 0);
  // Entries pile up across run and end_stream in the order they arose.
  EXPECT_EQ(texts(r), (std::vector<std::string>{"P:5", "P:5 6", "F:5 6"}));
  EXPECT_EQ(asr.state(id), ASR_IDLE);
  ASSERT_EQ(asr.get_result(id, r), 0);
  // The second read succeeds with nothing to give, and it must also clear the three entries r
  // still held.
  EXPECT_TRUE(r.entries.empty());
  EXPECT_GT(asr.get_rtf(), 0.0f);
}

TEST_F(SingleAsrTest, EndStreamWithResetNotifiesNothing) {
  auto notifier = std::make_shared<test_notifier_t>(false);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  asr.push(id, samples({1}));
  // With reset true the waiting sample is discarded; with false it would have produced a partial
  // and a final result.
  EXPECT_EQ(asr.end_stream(id, true), 0);
  EXPECT_TRUE(notifier->calls.empty());
  EXPECT_EQ(asr.state(id), ASR_IDLE);
}

TEST_F(SingleAsrTest, AudioPushedAfterTheTaskEndedNeverReachesTheNext) {
  auto notifier = std::make_shared<test_notifier_t>(false);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "final");
    int old = 0;
    ASSERT_EQ(asr.add_task(stream_task(), &old), 0);
    ASSERT_EQ(asr.end_stream(old, reset), 0);
    EXPECT_EQ(asr.push(old, samples({7})), ASR_WRONG_TASK);
    int next = 0;
    ASSERT_EQ(asr.add_task(stream_task(), &next), 0);
    ASSERT_EQ(asr.push(next, samples({5})), 0);
    ASSERT_EQ(asr.end_stream(next, false), 0);
    // A leaked 7 would show up here as "F:7 5".
    EXPECT_EQ(texts(notifier->calls.back().results), std::vector<std::string>{"F:5"});
  }
}

// The shared recogniser queues pushes on pool threads, so a push of an ended
// task can run while its worker prepares the next task: that audio must not
// become the start of the next task's.
TEST_F(SingleAsrTest, LatePushWhileTheNextTaskIsPreparedIsRefused) {
  auto notifier = std::make_shared<test_notifier_t>(false);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "final");
    int old = 0;
    ASSERT_EQ(asr.add_task(stream_task(), &old), 0);
    ASSERT_EQ(asr.end_stream(old, reset), 0);
    // The value 1 means that no late push was made yet, so further resets do not overwrite the
    // first answer.
    int late = 1;
    testing::test_buf_source_t::on_reset = [&] {
      if (late == 1) late = asr.push(old, samples({7}));
    };
    // The hook is static and refers to locals of this loop pass. The guard clears it before they
    // die, even when an ASSERT returns early.
    struct unhook_t {
      ~unhook_t() { testing::test_buf_source_t::on_reset = nullptr; }
    } unhook;
    int next = 0;
    ASSERT_EQ(asr.add_task(stream_task(), &next), 0);
    EXPECT_EQ(late, ASR_WRONG_TASK);
    ASSERT_EQ(asr.push(next, samples({5})), 0);
    ASSERT_EQ(asr.end_stream(next, false), 0);
    EXPECT_EQ(texts(notifier->calls.back().results), std::vector<std::string>{"F:5"});
  }
}

TEST_F(SingleAsrTest, OneShotBufferRunsToFinalInOneStart) {
  auto notifier = std::make_shared<test_notifier_t>(false);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  auto t = std::make_shared<asr_buf_task_t>();
  t->params = {"filepipe", "base", "base"};
  t->samples = {4, 2};
  t->final = true;
  int id = 0;
  ASSERT_EQ(asr.add_task(t, &id), 0);
  EXPECT_EQ(asr.start(id), 0);
  ASSERT_FALSE(notifier->calls.empty());
  // Both entries come in one notify call, whereas the stream test gets a call for each.
  EXPECT_EQ(texts(notifier->calls.back().results), (std::vector<std::string>{"P:4 2", "F:4 2"}));
  EXPECT_EQ(asr.state(id), ASR_IDLE);
}

TEST_F(SingleAsrTest, TaskOfAnUnknownKindIsRefusedAndLeavesItIdle) {
  struct other_task_t : asr_base_task_t {};
  auto owned_asr = std::make_unique<single_asr_t>(model_, nullptr);
  auto& asr = *owned_asr;
  auto other = std::make_shared<other_task_t>();
  // The params are valid, so the kind of the task is the one thing left to refuse.
  other->params = {"pipeline", "base", "base"};
  int id = 0;
  try {
    asr.add_task(other, &id);
    ADD_FAILURE() << "accepted";
  } catch (const runtime_exception& e) {
    EXPECT_STREQ(e.what(), "Task type is not defined");
  }
  EXPECT_EQ(asr.state(0), ASR_IDLE);
  int next = 0;
  // The exception must not leave the recogniser locked or marked busy, so a normal task has to
  // work afterwards.
  ASSERT_EQ(asr.add_task(stream_task(), &next), 0);
  ASSERT_EQ(asr.push(next, samples({3})), 0);
  EXPECT_EQ(asr.run(next), ASR_OK);
}

TEST_F(SingleAsrTest, PushOfOtherTaskKindIsRefused) {
  auto owned_asr = std::make_unique<single_asr_t>(model_, nullptr);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  auto file = std::make_shared<asr_file_task_t>();
  file->path = "x.wav";
  // The id is right and the kind is wrong, so the answer differs from ASR_WRONG_TASK. No x.wav is
  // created for this.
  EXPECT_EQ(asr.push(id, file), ASR_INCORRECT_USE);
}

TEST_F(SingleAsrTest, NotifierCallingBackIsRefusedNotDeadlocked) {
  auto notifier = std::make_shared<test_notifier_t>(true);
  auto owned_asr = std::make_unique<single_asr_t>(model_, notifier);
  auto& asr = *owned_asr;
  std::vector<int> answers;
  // These calls re-enter the recogniser while run is still delivering a result. They must return a
  // code at once, as waiting for run to finish would never end.
  notifier->on_notify = [&](int id) {
    task_results_t r;
    answers.push_back(asr.get_result(id, r));
    answers.push_back(asr.end_stream(id, true));
    answers.push_back(asr.cancel(id));
  };
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  asr.push(id, samples({1}));
  EXPECT_EQ(asr.run(id), ASR_OK);
  // Exactly three answers also show that the hook ran once.
  EXPECT_EQ(answers, (std::vector<int>{ASR_INCORRECT_USE, ASR_INCORRECT_USE, ASR_INCORRECT_USE}));
}

TEST_F(SingleAsrTest, LanguageModelChangeRules) {
  auto owned_asr = std::make_unique<single_asr_t>(model_, nullptr);
  auto& asr = *owned_asr;
  int id = 0;
  ASSERT_EQ(asr.add_task(stream_task(), &id), 0);
  EXPECT_EQ(asr.change_lm(id, stream_task()), 0);  // unchanged names
  auto other = stream_task("filepipe");
  // Switching to another pipeline is refused even though "filepipe" exists; only the language
  // model name may differ.
  EXPECT_EQ(asr.change_lm(id, other), ASR_INCORRECT_USE);
  auto lm = stream_task();
  lm->params.lm_model = "other";
  EXPECT_EQ(asr.change_lm(id, lm), 0);
}

}  // namespace
}  // namespace sonaro
