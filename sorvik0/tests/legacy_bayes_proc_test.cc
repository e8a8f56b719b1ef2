// The legacy Bayes processor: feature messages pass as they are; anything
// else becomes an error message, so nothing after it receives an empty
// message pointer.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/single_asr.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/register_engine_types.h"
#include "sorvik0/post/bayes_proc.h"
#include "sorvik0/tests/legacy_test_procs.h"

namespace {

// A source whose rows are 40 wide.
class forty_wide_t : public sonaro::proc_t {
 public:
  using proc_t::proc_t;
  // A width unlike the default 0 shows that describe() asks the parent for it.
  int output_size() override { return 40; }
};

// Matches level and whole text exactly, so a line that merely contains the text does not count.
// The capture must be alive before the call whose lines are wanted.
bool logged(const sonaro::testing::captured_log_t& log, int level, const std::string& text) {
  const auto& lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == level && l.second == text; });
}

TEST(LegacyBayes, FeatureMessagesPassAsTheyAre) {
  sonaro::bayes_proc_t b(nullptr);
  ASSERT_TRUE(b.init("processors/b/", sonaro::rec_params_t{}));
  EXPECT_EQ(b.prefix, "processors/b/");
  const std::vector<std::vector<float>> rows = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}};
  auto msg = std::make_shared<sonaro::feat_msg_t>(sonaro::MSG_DATA, rows);
  const std::shared_ptr<sonaro::msg_t> out = b.process(msg);
  // Compares pointers: a copy with equal rows would fail.
  EXPECT_EQ(out, msg);
  EXPECT_EQ(msg->rows, rows);
  EXPECT_EQ(out->flags, sonaro::MSG_DATA);
}

// init is not called here, so the prefix before the colon is empty. Without a parent the width is
// 0; once a parent is set, its output_size() is shown.
TEST(LegacyBayes, DescribesItselfWithItsInputWidth) {
  sonaro::bayes_proc_t b(nullptr);
  EXPECT_EQ(b.describe(), "bayes(:0)");
  b.set_parent(std::make_shared<forty_wide_t>(nullptr));
  EXPECT_EQ(b.describe(), "bayes(:40)");
}

TEST(LegacyBayes, AnyOtherMessageIsAnError) {
  sonaro::bayes_proc_t b(nullptr);
  ASSERT_TRUE(b.init("processors/b/", sonaro::rec_params_t{}));
  // Three ways to miss the expected type: a decoder result, a feature message of the 16-bit class,
  // which is not accepted in place of feat_msg_t, and a null pointer.
  const std::shared_ptr<sonaro::msg_t> others[] = {
      std::make_shared<sonaro::decoder_msg_t>(sonaro::MSG_DATA, sonaro::rec_result_t{}, sonaro::decoder_trace_t{}),
      std::make_shared<sonaro::feat16_msg_t>(sonaro::MSG_DATA), nullptr};
  for (const auto& in : others) {
    // A fresh capture for each input, so a line logged for an earlier one cannot satisfy the
    // check.
    sonaro::testing::captured_log_t log;
    const std::shared_ptr<sonaro::msg_t> out = b.process(in);
    // Has to stop the test on failure, since the next lines dereference the pointer.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->flags, sonaro::MSG_ERROR);
    EXPECT_EQ(out->size(), 0);
    EXPECT_TRUE(logged(log, sonaro::LOG_ERROR, "bayes(processors/b/): feature message expected"));
  }
}

// In a pipeline after a decoder, the worker's run ends with the pull error
// instead of handing an empty message on.
TEST(LegacyBayes, AfterADecoderTheRunFails) {
  sonaro_sdk::register_engine_types();
  // Enters the test processors, among them script_dec. It is declared before the model and the
  // worker, so it outlives both and the types stay known through binding and running.
  sorvik0_test::scoped_legacy_procs_t procs;
  // Members run in the order written, so "b" takes its messages from the decoder "dec" and meets
  // the type it refuses.
  const std::string path = sonaro::testing::make_archive(
      "bayes.zarc", {{"config.json", R"({"after_dec": {"dec": {"type": "script_dec"}, "b": {"type": "bayes"}},
                                         "processors": {"dec": {"texts": "one|F:two"}}})"}});
  auto model = std::make_shared<sonaro::model_t>();
  ASSERT_EQ(model->load(path, false, "config.json"), 0);
  auto asr = std::make_unique<sonaro::single_asr_t>(model, nullptr);
  auto task = std::make_shared<sonaro::asr_buf_task_t>();
  // No audio is added and the task is already final, so the decoder's scripted texts are what
  // reaches the Bayes processor.
  task->final = true;
  task->params = {"after_dec", "base", "base"};
  int id = 0;
  ASSERT_EQ(asr->add_task(task, &id), 0);
  sonaro::testing::captured_log_t log;
  // The error flag set by process() travels up as a failed pull, and the worker turns that into
  // -1.
  EXPECT_EQ(asr->run(id), -1);
  EXPECT_TRUE(logged(log, sonaro::LOG_ERROR, "Pipeline pull message error"));
}

// The return code alone would not show which class was made, so the cast checks it.
TEST(LegacyBayes, TheLegacyTableMakesIt) {
  sonaro_sdk::register_engine_types();
  const auto made = sonaro::proc_factory_t::instance().create("b", "bayes", nullptr);
  ASSERT_EQ(made.code, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::bayes_proc_t>(made.proc));
}

}  // namespace
