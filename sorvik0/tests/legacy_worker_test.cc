// The legacy worker: add_task, run and cancel over scripted pipelines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/single_asr.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sorvik0/tests/legacy_test_procs.h"

namespace {

// Takes the legacy worker through whole task lives: a model is loaded from a packed config, a
// fresh worker binds one of its pipelines in add_task, run plays the script, and get_result or the
// notifier shows what was kept. The tasks carry no samples, since the texts come from the config.
// Settings under "processors" are matched by the name used in the pipeline, so "r" gets the reset
// code and "s" the start code. The log level is global and is put back in TearDown.
const char* const kWorkerConfig = R"({"version": "0.5.0",
  "repeats": {"mode": "STREAM", "dec": {"type": "script_dec"}},
  "half": {"a": {"type": "step_fail"}, "b": {"type": "late_type"}},
  "bad_reset": {"r": {"type": "step_fail"}, "dec": {"type": "script_dec"}},
  "bad_start": {"s": {"type": "step_fail"}, "dec": {"type": "script_dec"}},
  "processors": {"dec": {"texts": "one|one|F:one|two"}, "r": {"reset_code": "-7"}, "s": {"start_code": "-8"}}})";

// Keeps one list per report, an empty one included, so a closing report without entries still
// shows up as {}.
struct recording_notifier_t : sonaro::asr_base_notifier_t {
  explicit recording_notifier_t(bool cumulative_) : cumulative(cumulative_) {}
  void notify(int, int, sonaro::task_results_t results) override {
    std::vector<std::string> texts;
    // at(0) throws on an entry without hypotheses, so such an entry fails the test instead of
    // being passed over.
    for (const auto& e : results.entries) texts.push_back((e.final ? "F:" : "P:") + e.result.hypotheses.at(0).text);
    reports.push_back(texts);
  }
  bool is_cumulative() const override { return cumulative; }
  bool cumulative;
  std::vector<std::vector<std::string>> reports;
};

// Only the pipeline and the stream flag vary between callers; the buffer stays empty and is marked
// final, which leaves the results to the script.
std::shared_ptr<sonaro::asr_buf_task_t> buffer_task(const std::string& pipeline, bool stream) {
  auto t = std::make_shared<sonaro::asr_buf_task_t>();
  t->stream = stream;
  t->final = true;
  t->params = {pipeline, "base", "base"};
  return t;
}

// Uses the notifier's P:/F: notation, so the store and the reports can be written alike in the
// expected values.
std::vector<std::string> stored_texts(const sonaro::task_results_t& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back((e.final ? "F:" : "P:") + e.result.hypotheses.at(0).text);
  return out;
}

class LegacyWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 0;
    path_ = sonaro::testing::make_archive("worker.zarc", {{"config.json", kWorkerConfig}});
    model_ = std::make_shared<sonaro::model_t>();
    // A fatal failure here skips the test body, but TearDown still runs and restores the log
    // level.
    ASSERT_EQ(model_->load(path_, true, "config.json"), 0);
  }
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  // Declared first so that the scripted types exist before SetUp loads the model and outlive it:
  // members are destroyed in reverse order.
  sorvik0_test::scoped_legacy_procs_t procs_;
  std::string path_;
  std::shared_ptr<sonaro::model_t> model_;
};

// A text is dropped when it equals the last stored entry in both text and final flag: the second
// "one" goes, while "F:one" stays. Without streaming, a report repeats the whole store, giving
// three growing reports and a closing one. With streaming, the second "one" meets an empty store,
// so there are four single reports and an empty closing one.
TEST_F(LegacyWorker, RepeatedResultsAreStoredOnceUnlessTheStoreWasEmptiedByAReport) {
  struct store_case_t {
    bool stream;
    bool notifier;
    std::vector<std::string> stored;
    std::vector<std::vector<std::string>> reports;
  };
  // Script: one, one, F:one, two, then the end. A stream task whose store is
  // emptied after each report takes the repeated "one" again.
  const store_case_t cases[] = {
      {false, false, {"P:one", "F:one", "P:two"}, {}},
      {false, true, {"P:one", "F:one", "P:two"}, {{"P:one"}, {"P:one", "F:one"}, {"P:one", "F:one", "P:two"},
                                                 {"P:one", "F:one", "P:two"}}},
      {true, true, {}, {{"P:one"}, {"P:one"}, {"F:one"}, {"P:two"}, {}}},
  };
  for (const store_case_t& c : cases) {
    // Made even when the worker gets none, so that the first case can check that nothing was
    // reported.
    auto notifier = std::make_shared<recording_notifier_t>(false);
    auto asr = std::make_unique<sonaro::single_asr_t>(model_, c.notifier ? notifier : nullptr);
    int id = 0;
    ASSERT_EQ(asr->add_task(buffer_task("repeats", c.stream), &id), 0);
    EXPECT_EQ(asr->run(id), 1);
    sonaro::task_results_t out;
    ASSERT_EQ(asr->get_result(id, out), 0);
    EXPECT_EQ(stored_texts(out), c.stored) << c.stream << c.notifier;
    EXPECT_EQ(notifier->reports, c.reports) << c.stream << c.notifier;
  }
}

TEST_F(LegacyWorker, StreamModeOfThePipelineDoesNotMakeAFileTaskAStream) {
  // "repeats" is a STREAM pipeline; a non-stream task still keeps its store.
  auto notifier = std::make_shared<recording_notifier_t>(false);
  // The notifier matters here: a stream task with one has its store emptied after each report, so
  // a task wrongly taken for a stream would end with no stored texts.
  auto asr = std::make_unique<sonaro::single_asr_t>(model_, notifier);
  int id = 0;
  auto task = std::make_shared<sonaro::asr_file_task_t>();
  task->path = "absent.wav";
  task->params = {"repeats", "base", "base"};
  ASSERT_EQ(asr->add_task(task, &id), 0);
  EXPECT_EQ(asr->run(id), 1);
  sonaro::task_results_t out;
  ASSERT_EQ(asr->get_result(id, out), 0);
  EXPECT_EQ(stored_texts(out), (std::vector<std::string>{"P:one", "F:one", "P:two"}));
}

TEST_F(LegacyWorker, MessagesWithNothingToReportAreStillRecorded) {
  const std::string path = sonaro::testing::make_archive(
      "flag.zarc", {{"config.json", R"({"flagged": {"dec": {"type": "script_dec"}},
                                        "processors": {"dec": {"texts": "N:quiet|loud"}}})"}});
  auto model = std::make_shared<sonaro::model_t>();
  ASSERT_EQ(model->load(path, true, "config.json"), 0);
  auto asr = std::make_unique<sonaro::single_asr_t>(model, nullptr);
  int id = 0;
  ASSERT_EQ(asr->add_task(buffer_task("flagged", false), &id), 0);
  EXPECT_EQ(asr->run(id), 1);
  sonaro::task_results_t out;
  ASSERT_EQ(asr->get_result(id, out), 0);
  // The "N:" mark is not part of the text; the marked message is stored as an ordinary partial
  // entry ahead of "loud".
  EXPECT_EQ(stored_texts(out), (std::vector<std::string>{"P:quiet", "P:loud"}));
}

TEST_F(LegacyWorker, FailedResetOrStartReleasesTheWorker) {
  struct step_case_t {
    const char* pipeline;
    int code;
  };
  for (const step_case_t c : {step_case_t{"bad_reset", -7}, step_case_t{"bad_start", -8}}) {
    auto asr = std::make_unique<sonaro::single_asr_t>(model_, nullptr);
    int id = 0;
    // The processor's own code comes back unchanged from add_task: -7 from the reset, -8 from the
    // start.
    EXPECT_EQ(asr->add_task(buffer_task(c.pipeline, false), &id), c.code) << c.pipeline;
    EXPECT_EQ(asr->state(0), sonaro::ASR_IDLE) << c.pipeline;
    int next = 0;
    // An idle state alone would not prove the release, so the same worker must also accept a task
    // on another pipeline.
    EXPECT_EQ(asr->add_task(buffer_task("repeats", false), &next), 0) << c.pipeline;
  }
}

TEST_F(LegacyWorker, FailedBindLeavesNoHalfBuiltPipelineForTheNextTask) {
  auto asr = std::make_unique<sonaro::single_asr_t>(model_, nullptr);
  int id = 0;
  // Other tests may have made such processors already, so the counts are taken relative to this
  // value.
  const int before = sorvik0_test::step_fail_instances().load();
  EXPECT_EQ(asr->add_task(buffer_task("half", false), &id), sonaro::ASR_NOT_BOUND);
  EXPECT_EQ(sorvik0_test::step_fail_instances().load(), before + 1);
  // The same parameters again: bound afresh, so the type entered meanwhile
  // is found and the first processor is a new one.
  sorvik0_test::scoped_extra_types_t late({"late_type"});
  EXPECT_EQ(asr->add_task(buffer_task("half", false), &id), 0);
  // The second bind adds two to the count. Had the first processor of the failed attempt been
  // reused, the total would be one short.
  EXPECT_EQ(sorvik0_test::step_fail_instances().load(), before + 3);
}

TEST_F(LegacyWorker, CancelHonoursItsTaskId) {
  auto asr = std::make_unique<sonaro::single_asr_t>(model_, nullptr);
  int id = 0;
  ASSERT_EQ(asr->add_task(buffer_task("repeats", false), &id), 0);
  EXPECT_EQ(asr->cancel(id + 1), sonaro::ASR_WRONG_TASK);
  EXPECT_EQ(asr->run(id), 1);  // the task was left alone
  EXPECT_EQ(asr->cancel(id), 0);
  sonaro::task_results_t out;
  // Cancelling also discards the results of a task that has already run, and its id is no longer
  // known.
  EXPECT_EQ(asr->get_result(id, out), sonaro::ASR_WRONG_TASK);
  ASSERT_EQ(asr->add_task(buffer_task("repeats", false), &id), 0);
  // Task id 0 matches whatever task the worker holds, so the run that follows finds its id gone.
  EXPECT_EQ(asr->cancel(0), 0);
  EXPECT_EQ(asr->run(id), sonaro::ASR_WRONG_TASK);
}

}  // namespace
