// The legacy confidence processor. The worked case (networks, trace, paths
// and the expected scores) is written by tools/legacy_post/make_conf_fixtures.py,
// which computes the evidence, both networks and the mixing with numpy.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/input_file.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/nn/nn_numpy_tensor.h"
#include "sorvik0/post/conf_evidence.h"
#include "sorvik0/post/conf_proc.h"
#include "sorvik0/post/tests/post_test_support.h"

namespace sonaro {
namespace {

// Checks the confidence processor by running decoder messages through it and comparing the scores
// it leaves with precomputed arrays. Fixture helpers turn the arrays into a trace and into
// hypotheses that point at a frame and token of that trace, and the test class binds a fresh
// processor to a packed model before each test. The tests then cover scoring and sorting, messages
// left alone, errors, the input size check and the life cycle of network components. Two plain
// tests at the end call the scoring helpers directly.
const char* const kConfConfig = R"({"out_score": "true",
  "processors": {"conf": {"words_net": "cw", "utt_net": "cu", "nthread": "1"}}})";

// A file that cannot be opened or is not two-dimensional is recorded as a failure without
// stopping, so the caller still gets whatever rows were read.
std::vector<std::vector<float>> read_array(const std::string& file) {
  std::vector<std::vector<float>> rows;
  auto in = std::make_shared<if_t>(std::string(SONARO_TEST_DATA_DIR) + "/" + file);
  EXPECT_TRUE(in->is_open()) << file;
  EXPECT_EQ(read_numpy_tensor(in, rows), 2) << file;
  return rows;
}

// The script's trace; `without_scores` clears the scores of that record.
decoder_trace_t fixture_trace(int without_scores = -1) {
  // Scores come first because they fix the number of frames; the token rows below pick their frame
  // by index and need it to exist.
  const auto scores = read_array("conf_scores.npy");
  decoder_trace_t t;
  for (size_t f = 0; f < scores.size(); ++f) {
    auto d = std::make_shared<frame_data_t>();
    d->frame = static_cast<int32_t>(f);
    if (static_cast<int>(f) != without_scores) d->scores = scores[f];
    t.frames.push_back(d);
  }
  // A row holds the frame, then score, word, symbol, back pointer and language model. File order
  // within a frame must be kept, since back pointers and word ends name a token by its position.
  for (const auto& r : read_array("conf_tokens.npy")) {
    t.frames[static_cast<size_t>(r[0])]->tokens.push_back(
        {r[1], static_cast<int32_t>(r[2]), static_cast<int16_t>(r[3]), static_cast<int16_t>(r[4]),
         static_cast<int16_t>(r[5])});
  }
  t.lm_indices = {0};
  return t;
}

// Hypothesis i of the script, named by a letter, with its path's last word
// end, path score and words.
rec_hypo_t fixture_hypothesis(size_t i) {
  const auto paths = read_array("conf_paths.npy");
  rec_hypo_t h;
  // The letter carries the index through sorting: hypothesis 2 is "c", and a test gets 2 back from
  // 'c' - 'a'.
  h.text = std::string(1, static_cast<char>('a' + i));
  h.path_score = paths[i][2];
  h.words.resize(static_cast<size_t>(paths[i][3]));
  h.word_ends.push_back({static_cast<int32_t>(paths[i][0]), static_cast<int32_t>(paths[i][1]), 0, 0});
  // A marker rather than a real score: a test that still finds -7 knows the processor did not
  // rescore this hypothesis.
  h.score = -7.0f;
  return h;
}

class LegacyConf : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = post_test::load_model("conf.zarc", kConfConfig,
                                   {{"cw.numpy", post_test::test_data("conf_cw.numpy")},
                                    {"cu.numpy", post_test::test_data("conf_cu.numpy")}});
    proc_ = std::make_shared<conf_proc_t>(model_);
    // The order matters: init reads the processor's section of the configuration, load_model then
    // makes the two network components for "news", and set_model binds them. The empty path means
    // the model's own archive.
    ASSERT_TRUE(proc_->init("processors/conf/", names_));
    ASSERT_TRUE(proc_->load_model("", names_));
    ASSERT_TRUE(proc_->set_model(names_));
  }

  // The hypotheses are listed in the order of `which`, so a test can hand them over unsorted. The
  // default trace is built anew for each call.
  std::shared_ptr<decoder_msg_t> message(const std::vector<size_t>& which, decoder_trace_t trace = fixture_trace()) {
    rec_result_t r;
    for (size_t i : which) r.hypotheses.push_back(fixture_hypothesis(i));
    return std::make_shared<decoder_msg_t>(MSG_FINAL, r, std::move(trace));
  }

  const rec_params_t names_{"pipeline", "base", "news"};
  std::shared_ptr<model_t> model_;
  std::shared_ptr<conf_proc_t> proc_;
};

TEST_F(LegacyConf, WorkedCaseScoresEveryWordAndHypothesisAndSorts) {
  const auto expected = read_array("conf_expected.npy");
  const size_t hypotheses = 4;
  // Rows 0 to 3 belong to the full trace and rows 4 to 7 to the trace whose frame 3 has no scores.
  // In a row, column 0 is the utterance score, column 1 the mixed score and the word scores start
  // at column 2.
  ASSERT_EQ(expected.size(), 2 * hypotheses);
  // The request's alpha (a bare key) over the default.
  ASSERT_TRUE(proc_->set_params(model_->get_config(), {{"rescor_alpha", "0.25"}}));
  EXPECT_FLOAT_EQ(proc_->rescor_alpha, 0.25f);
  for (int scoreless : {-1, 3}) {
    const auto& want = std::vector<std::vector<float>>(expected.begin() + (scoreless < 0 ? 0 : hypotheses),
                                                       expected.begin() + (scoreless < 0 ? hypotheses : 2 * hypotheses));
    // Handed over as c, a, d, b, so the descending order checked below can only come from the
    // processor's sort.
    auto msg = message({2, 0, 3, 1}, fixture_trace(scoreless));
    ASSERT_EQ(proc_->process(msg), msg);
    const auto& hypos = msg->result.hypotheses;
    ASSERT_EQ(hypos.size(), hypotheses);
    for (size_t k = 0; k < hypos.size(); ++k) {
      const size_t i = static_cast<size_t>(hypos[k].text[0] - 'a');
      const std::string at = "record " + std::to_string(scoreless) + " hypothesis " + hypos[k].text;
      EXPECT_NEAR(hypos[k].score, want[i][1], 1e-5) << at;
      for (size_t w = 0; w < hypos[k].words.size(); ++w) EXPECT_NEAR(hypos[k].words[w].score, want[i][2 + w], 1e-5) << at;
      if (k > 0) {
        EXPECT_GE(hypos[k - 1].score, hypos[k].score) << at;
      }
    }
    EXPECT_EQ(hypos.front().text, "a");
    EXPECT_EQ(hypos.back().text, "c");
  }
}

TEST_F(LegacyConf, OneHypothesisTakesTheUtteranceScore) {
  const auto expected = read_array("conf_expected.npy");
  auto msg = message({1});
  proc_->process(msg);
  // Alone in its message, hypothesis 1 is compared with column 0, not with the mixed score of
  // column 1 that the list of four uses.
  EXPECT_NEAR(msg->result.hypotheses[0].score, expected[1][0], 1e-5);
  EXPECT_NEAR(msg->result.hypotheses[0].words[0].score, expected[1][2], 1e-5);
}

TEST_F(LegacyConf, MessagesThatPassUnchanged) {
  // True when each hypothesis still has the marker score -7; the message itself must come back as
  // the same object either way.
  const auto unchanged = [&](std::shared_ptr<decoder_msg_t> msg) {
    EXPECT_EQ(proc_->process(msg), msg);
    for (const rec_hypo_t& h : msg->result.hypotheses)
      if (h.score != -7.0f) return false;
    return true;
  };
  // The control case: a complete message does lose its marker, so the cases below pass for their
  // own reason.
  EXPECT_FALSE(unchanged(message({0})));
  EXPECT_TRUE(unchanged(message({0}, decoder_trace_t{})));
  // One empty text among two hypotheses is enough to leave both unscored.
  auto empty_text = message({0, 1});
  empty_text->result.hypotheses[0].text.clear();
  EXPECT_TRUE(unchanged(empty_text));
  // A path that leaves the trace collects nothing: that hypothesis stays.
  for (const path_word_t end : {path_word_t{9, 0, 0, 0}, path_word_t{5, 7, 0, 0}, path_word_t{-1, 0, 0, 0}}) {
    auto msg = message({0});
    msg->result.hypotheses[0].word_ends = {end};
    EXPECT_TRUE(unchanged(msg)) << end.frame << "/" << end.token;
  }
  auto no_path = message({0});
  no_path->result.hypotheses[0].word_ends.clear();
  EXPECT_TRUE(unchanged(no_path));
  // "out_score" absent: rescoring off.
  ASSERT_TRUE(proc_->set_params(config_from("{}"), {}));
  EXPECT_FALSE(proc_->out_score);
  EXPECT_FLOAT_EQ(proc_->rescor_alpha, 0.5f);
  EXPECT_TRUE(unchanged(message({0, 1})));
}

TEST_F(LegacyConf, ErrorsOfProcessing) {
  auto words = message({0});
  // The path in the trace yields a different number of words than 3, and the processor throws
  // instead of pairing scores with the wrong words.
  words->result.hypotheses[0].words.resize(3);
  try {
    proc_->process(words);
    ADD_FAILURE() << "no exception";
  } catch (const runtime_exception& e) {
    EXPECT_STREQ(e.what(), "conf_proc_t word_scores.size() != rec_words.size()");
  }
  try {
    proc_->process(std::make_shared<feat_msg_t>(MSG_DATA));
    ADD_FAILURE() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "conf_proc_t msg cast fail. conf_proc_t need decoder msg.");
  }
  // Rescoring is on from construction; without bound networks that is an
  // error, not a crash.
  conf_proc_t unbound(model_);
  EXPECT_THROW(unbound.process(message({0})), incorrect_use_exception);
}

// A parent of a fixed output size.
class sized_proc_t : public proc_t {
 public:
  sized_proc_t(int size) : proc_t(nullptr), size_(size) {}
  int output_size() override { return size_; }

 private:
  int size_;
};

TEST_F(LegacyConf, BindingChecksTheInputSizeAgainstTheNetworks) {
  EXPECT_EQ(proc_->describe(), "conf(cw/cu:0)");
  // The word network takes 7 x 4 values, the utterance network 4 x 4.
  proc_->set_parent(std::make_shared<sized_proc_t>(4));
  EXPECT_TRUE(proc_->set_model(names_));
  EXPECT_EQ(proc_->describe(), "conf(cw/cu:4)");
  proc_->set_parent(std::make_shared<sized_proc_t>(3));
  testing::captured_log_t log;
  try {
    proc_->set_model(names_);
    ADD_FAILURE() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "conf_proc_t data size and net size are incompatible. Please check compatibility AM and LM.");
  }
  // The log carries the numbers that the exception text lacks: with an input size of 3 the
  // networks would take 7 x 3 = 21 and 4 x 3 = 12 values, not 28 and 16.
  EXPECT_TRUE(post_test::logged(log, LOG_ERROR, "conf_proc_t data size and net size are incompatible 3 vs 28 and 16"));
}

// Every name of a list of language models has its own two components, as
// check_model and set_model look them up.
TEST_F(LegacyConf, SeveralLanguageModelsLoadCheckCopyAndUnload) {
  const rec_params_t both{"pipeline", "base", "news;other"};
  {
    testing::captured_log_t log;
    // SetUp loaded only the networks of "news", so "other" is the name reported.
    EXPECT_FALSE(proc_->check_model(both));
    EXPECT_TRUE(post_test::logged(log, LOG_ERROR,
                                  "conf component other_cw or other_cu not found for combination: news;other"));
    EXPECT_FALSE(proc_->set_model(both));
  }
  ASSERT_TRUE(proc_->load_model("", both));
  for (const char* c : {"news_cw", "news_cu", "other_cw", "other_cu"}) EXPECT_TRUE(model_->has_component("dnet", c)) << c;
  EXPECT_FALSE(model_->has_component("dnet", "news;other_cw"));
  EXPECT_TRUE(proc_->check_model(both));
  EXPECT_TRUE(proc_->set_model(both));
  // An empty list passes check_model, having no name to look up, but set_model below refuses it.
  EXPECT_TRUE(proc_->check_model({"pipeline", "base", ""}));
  {
    testing::captured_log_t log;
    EXPECT_FALSE(proc_->set_model({"pipeline", "base", ""}));
    EXPECT_TRUE(post_test::logged(log, LOG_ERROR, "conf_proc_t Empty LM list"));
  }

  // Three new names over two sources, split at both separators: x takes "news", y takes "other",
  // and z, past the end of the sources, takes "other" again.
  const rec_params_t copies{"pipeline", "base", "x,y;z"};
  ASSERT_TRUE(proc_->copy_model(both, copies));
  // Compares pointers: a copy is a second name for the same component, not a second network.
  const auto same = [&](const std::string& a, const std::string& b) {
    return model_->get_component("dnet", a, "", nullptr) == model_->get_component("dnet", b, "", nullptr);
  };
  EXPECT_TRUE(same("x_cw", "news_cw"));
  EXPECT_TRUE(same("y_cu", "other_cu"));
  EXPECT_TRUE(same("z_cw", "other_cw"));
  EXPECT_TRUE(proc_->copy_model(both, copies));  // aliases that exist are accepted
  EXPECT_TRUE(proc_->set_model(copies));
  EXPECT_FALSE(proc_->copy_model({"pipeline", "base", "gone"}, copies));

  // Removes the alias names only; the component stays registered under its source name.
  EXPECT_TRUE(proc_->unload_model(copies));
  for (const char* c : {"x_cw", "y_cu", "z_cw", "z_cu"}) EXPECT_FALSE(model_->has_component("dnet", c)) << c;
  EXPECT_TRUE(model_->has_component("dnet", "news_cw"));
  // From an archive that does not exist nothing loads.
  EXPECT_FALSE(proc_->load_model("nowhere.zarc", {"pipeline", "base", "fresh"}));
  EXPECT_FALSE(model_->has_component("dnet", "fresh_cw"));
}

TEST(LegacyConfScores, ExpectedClassOfALogProbabilityRow) {
  // The class index weighted by probability, divided by 10: (0.5 x 0 + 0.5 x 1) / 10 = 0.05.
  // Below, all the mass on class 10 gives 10 / 10 = 1, and the minus infinities must add nothing.
  EXPECT_NEAR(conf_expected_class({std::log(0.5f), std::log(0.5f)}), 0.05f, 1e-7);
  std::vector<float> all_on_ten(11, -INFINITY);
  all_on_ten[10] = 0.0f;
  EXPECT_NEAR(conf_expected_class(all_on_ten), 1.0f, 1e-6);
}

TEST(LegacyConfScores, KeptSymbolsOfAFrame) {
  struct case_t {
    std::vector<float> probabilities;
    std::vector<int32_t> kept;
  };
  const case_t cases[] = {
      {{0.99f, 0.01f}, {0}},                        // the sum passes 0.98 at once
      {{0.1f, 0.6f, 0.3f}, {1, 2, 0}},              // 0.6, 0.9, then 1.0
      {{0.5f, 0.00005f, 0.4f, 0.00001f}, {0, 2, 1}},  // the first below 0.0001 is the last
      {{}, {}},
  };
  // Shared by the cases on purpose: the last one expects an empty list although three symbols
  // remain from the case before, so the function has to clear its output.
  std::vector<int32_t> kept;
  for (const case_t& c : cases) {
    conf_kept_symbols(c.probabilities, kept);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace sonaro
