// The legacy debugger: its label names come from the "labs" component named
// by "lab_name"; the dumps are the current debugger's. The expected texts
// are worked out by hand: names padded to four characters, values in whole
// percent, " *** " after the first row and after a row whose best label is odd.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_base.h"
#include "sonaro/engine/engine_status.h"
#include "sonaro/engine/register_engine_types.h"
#include "sorvik0/nn/labs_cache.h"
#include "sorvik0/post/debugger_proc.h"

namespace {

using rows_t = std::vector<std::vector<float>>;
using labels_t = std::vector<std::string>;

// "am.lab" leaves label 1 without a name; outputs from 3 on have none.
const char* const kLabels = "sil\t0\nb\t2\n";
const char* const kConfig = R"({"processors": {
  "dbg": {"debug": "true", "prob_thr": "0.5", "lab_name": "am"},
  "nolab": {"debug": "true"},
  "quiet": {"lab_name": "am"},
  "far": {"debug": "true", "lab_name": "x"}}})";

rows_t logs_of(const rows_t& probabilities) {
  rows_t rows = probabilities;
  for (auto& row : rows)
    for (float& v : row) v = std::log(v);
  return rows;
}

class LegacyDebugger : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 3;
    sonaro_sdk::register_engine_types();  // before the model: its factory copies the creators
    path_ = sonaro::testing::make_archive("dbg.zarc", {{"config.json", kConfig}, {"am.lab", kLabels}});
    model_ = std::make_shared<sonaro::model_t>();
    ASSERT_EQ(model_->load(path_, false, "config.json"), 0);
  }
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  std::shared_ptr<sonaro::debugger_proc_t> bound(const std::string& name) {
    auto d = std::make_shared<sonaro::debugger_proc_t>(model_);
    EXPECT_TRUE(d->init("processors/" + name + "/", sonaro::rec_params_t{}));
    EXPECT_TRUE(d->set_model(sonaro::rec_params_t{}));
    return d;
  }
  static std::string dump(sonaro::proc_t& d, std::shared_ptr<sonaro::msg_t> msg) {
    ::testing::internal::CaptureStderr();
    std::shared_ptr<sonaro::msg_t> back = d.process(msg);
    std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(back, msg);
    return text;
  }
  static bool logged(const sonaro::testing::captured_log_t& log, int level, const std::string& text) {
    const auto& lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == level && l.second == text; });
  }

  std::string path_;
  std::shared_ptr<sonaro::model_t> model_;
};

std::shared_ptr<sonaro::frame_data_t> frame(std::vector<float> probabilities, std::vector<std::pair<int, int>> tokens) {
  auto f = std::make_shared<sonaro::frame_data_t>();
  f->scores = logs_of({probabilities})[0];
  for (const auto& [symbol, back] : tokens) {
    sonaro::frame_token_t t;
    t.symbol = static_cast<int16_t>(symbol);
    t.back = static_cast<int16_t>(back);
    f->tokens.push_back(t);
  }
  return f;
}

TEST_F(LegacyDebugger, NamesTheOutputsFromTheLabelList) {
  const auto d = bound("dbg");
  EXPECT_EQ(d->labels, (labels_t{"sil", "", "b"}));
  EXPECT_EQ(d->labels_name, "am");
  EXPECT_TRUE(d->debug);
  // Best labels 0 (named), 1 (an empty entry), 2, and 3 (past the list: by number).
  const rows_t rows = {{.805f, .105f, .05f, .04f},
                       {.105f, .805f, .05f, .04f},
                       {.1f, .1f, .705f, .095f},
                       {.05f, .05f, .045f, .855f}};
  EXPECT_EQ(dump(*d, std::make_shared<sonaro::feat_msg_t>(0, logs_of(rows))),
            "*** TopN Labels NN ***\n"
            "0)   sil:80\n *** \n"
            "1)      :80\n"
            "2)     b:70\n *** \n"
            "3)   <3>:85\n");

  // The best path: frame 2 (symbol 1), the blank of frame 1, frame 0 (symbol 2).
  sonaro::decoder_trace_t trace;
  trace.frames = {frame({.105f, .805f, .05f, .04f}, {{2, -1}}),
                  frame({.9f, .05f, .03f, .02f}, {{2, 0}, {0, 0}}),
                  frame({.1f, .1f, .705f, .095f}, {{3, 0}, {1, 1}})};
  trace.last_frame = 2;
  trace.best_token = 1;
  EXPECT_EQ(dump(*d, std::make_shared<sonaro::decoder_msg_t>(0, sonaro::rec_result_t{}, trace)),
            "*** TopN Labels DEC+NN ***\n"
            "0)    b     :80\n"
            "2)         b:70\n *** \n");
}

TEST_F(LegacyDebugger, WithoutLabelsOrWithoutDebugNothingIsPrinted) {
  const rows_t rows = {{.805f, .105f, .05f, .04f}};
  {
    sonaro::testing::captured_log_t log;
    // No "lab_name": the component of the empty name, whose ".lab" is absent.
    const auto d = bound("nolab");
    EXPECT_TRUE(d->labels.empty());
    EXPECT_TRUE(model_->has_component("labs", ""));
    EXPECT_TRUE(logged(log, sonaro::LOG_INFO, "LABS/:Can't open '.labs' file"));
    EXPECT_TRUE(logged(log, sonaro::LOG_INFO, "WARNING: Debug mode is enabled but labs file not found"));
    EXPECT_EQ(dump(*d, std::make_shared<sonaro::feat_msg_t>(0, logs_of(rows))), "");
  }
  const auto quiet = bound("quiet");
  EXPECT_EQ(quiet->labels.size(), 3u);
  EXPECT_FALSE(quiet->debug);
  EXPECT_EQ(dump(*quiet, std::make_shared<sonaro::feat_msg_t>(0, logs_of(rows))), "");
}

TEST_F(LegacyDebugger, PreloadsFromTheComponentPathAndUnloadsByName) {
  const std::string other = sonaro::testing::make_archive("am2.zarc", {{"x.lab", "one\t0\ntwo\t1\n"}});
  sonaro::debugger_proc_t d(model_);
  ASSERT_TRUE(d.init("processors/far/", sonaro::rec_params_t{}));
  EXPECT_TRUE(d.load_model(other, sonaro::rec_params_t{}));
  EXPECT_TRUE(model_->has_component("labs", "x"));
  ASSERT_TRUE(d.set_model(sonaro::rec_params_t{}));
  EXPECT_EQ(d.labels, (labels_t{"one", "two"}));
  EXPECT_TRUE(d.unload_model(sonaro::rec_params_t{}));
  EXPECT_FALSE(model_->has_component("labs", "x"));
  // The copy stays with the processor; rebinding reads the model's own
  // archive, which has no "x.lab".
  EXPECT_EQ(d.labels.size(), 2u);
  ASSERT_TRUE(d.set_model(sonaro::rec_params_t{}));
  EXPECT_TRUE(d.labels.empty());
}

TEST_F(LegacyDebugger, TheLegacyTableMakesIt) {
  const auto made = sonaro::proc_factory_t::instance().create("d", "debugger", model_);
  ASSERT_EQ(made.code, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::debugger_proc_t>(made.proc));
  EXPECT_EQ(made.proc->describe(), "debugger()");
}

// A model whose pipeline preloads a label file: a good file gives its
// component, a malformed one fails the engine's initialisation with an
// error status, not a crash.
TEST(LegacyDebuggerModel, PreloadingAMalformedLabelFileFailsTheLoad) {
  sonaro_sdk::register_engine_types();
  const char* const config = R"({"components": {"base": {}},
    "pipeline": {"d": {"type": "debugger"}}, "streamer_pipeline": {"d": {"type": "debugger"}},
    "processors": {"d": {"lab_name": "am"}}})";
  struct preload_case_t {
    const char* labels;
    int status;
  };
  for (const preload_case_t c : {preload_case_t{"sil\t0\n", sonaro_sdk::ENGINE_OK},
                                 preload_case_t{"sil\t-3\n", sonaro_sdk::ENGINE_FAILURE},
                                 preload_case_t{"sil\n", sonaro_sdk::ENGINE_FAILURE}}) {
    const std::string path =
        sonaro::testing::make_archive("preload.zarc", {{"config.json", config}, {"am.lab", c.labels}});
    auto engine = std::dynamic_pointer_cast<sonaro_sdk::engine_base_t>(sonaro_sdk::create_asr_engine(1));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->initialize(path, 1, nullptr), c.status) << c.labels;
    if (c.status == sonaro_sdk::ENGINE_OK) {
      EXPECT_TRUE(engine->model->has_component("labs", "am"));
    }
  }
}

}  // namespace
