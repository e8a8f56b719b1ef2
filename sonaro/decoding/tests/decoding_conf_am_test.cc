// The acoustic-model confidence processor on hand-made traces.

#include <gtest/gtest.h>

#include <cmath>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/conf_am_proc.h"

namespace sonaro {
namespace {

constexpr const char* kConfPrefix = "components/base/processors/conf/";

// A row of four log scores whose maximum is at `hot`.
std::vector<float> row_at(int hot) {
  std::vector<float> r(4, std::log(0.1f));
  r[static_cast<size_t>(hot)] = std::log(0.7f);
  return r;
}

struct step_t {
  int argmax;  // where the row peaks
  int symbol;  // the path's symbol there
  int word;    // word ending there, -1 none
};

// One path through a trace: one record per frame, each the only token.
decoder_trace_t linear_trace(const std::vector<step_t>& steps) {
  decoder_trace_t t;
  for (size_t i = 0; i < steps.size(); ++i) {
    auto f = std::make_shared<frame_data_t>();
    f->frame = static_cast<int>(i);
    f->scores = row_at(steps[i].argmax);
    f->tokens.push_back({0.0f, steps[i].word, static_cast<int16_t>(steps[i].symbol), 0, 0});
    t.frames.push_back(f);
  }
  t.lm_indices = {0};
  return t;
}

rec_hypo_t hypo(const std::string& text, int words, int last_position, float path_score, float score = 0.0f) {
  rec_hypo_t h;
  h.text = text;
  for (int i = 0; i < words; ++i) h.words.push_back(rec_word_t{"w", "", 3.0f, 0.0f, 0.0f, 0.0f});
  h.word_ends.push_back({last_position, 0, 0, last_position});
  h.path_score = path_score;
  h.score = score;
  return h;
}

std::shared_ptr<conf_am_proc_t> make_conf_proc(bool out_score, float alpha = 0.5f) {
  auto m = std::make_shared<model_t>();
  m->get_config()->set_node("components/base/processors/conf",
                            std::string(R"({"out_score": ")") + (out_score ? "true" : "false") +
                                R"(", "rescor_alpha": ")" + std::to_string(alpha) + "\"}");
  auto p = std::make_shared<conf_am_proc_t>(m);
  EXPECT_TRUE(p->init(kConfPrefix, rec_params_t{"pipeline", "base", "base"}));
  return p;
}

std::shared_ptr<decoder_msg_t> message(std::vector<rec_hypo_t> hypos, decoder_trace_t trace) {
  rec_result_t r;
  r.hypotheses = std::move(hypos);
  return std::make_shared<decoder_msg_t>(MSG_DATA, std::move(r), std::move(trace));
}

// Symbols at the row maxima, then the word end: l = 1.
const std::vector<step_t> kAllBest = {{1, 1, -1}, {2, 2, -1}, {0, -1, 3}};
// One of two positive symbols at the maximum: l = 0.5.
const std::vector<step_t> kHalf = {{1, 1, -1}, {3, 2, -1}, {0, -1, 3}};

TEST(ConfAm, OffPassesTheMessageUnchanged) {
  auto p = make_conf_proc(false);
  auto m = message({hypo("b", 1, 2, -1.0f, 0.1f), hypo("a", 1, 2, 0.0f, 0.9f)}, linear_trace(kAllBest));
  p->process(m);
  EXPECT_EQ(m->result.hypotheses[0].text, "b");
  EXPECT_EQ(m->result.hypotheses[0].score, 0.1f);
}

TEST(ConfAm, EmptyFirstTextPassesUnchanged) {
  auto p = make_conf_proc(true);
  auto m = message({hypo("", 1, 2, 0.0f, 0.2f)}, linear_trace(kAllBest));
  p->process(m);
  EXPECT_EQ(m->result.hypotheses[0].score, 0.2f);
}

TEST(ConfAm, SymbolsAtTheMaximaScoreOne) {
  auto p = make_conf_proc(true);
  auto m = message({hypo("a", 1, 2, -3.0f)}, linear_trace(kAllBest));
  p->process(m);
  EXPECT_FLOAT_EQ(m->result.hypotheses[0].score, 1.0f);
}

TEST(ConfAm, SeveralHypothesesMixTheSearchScore) {
  auto p = make_conf_proc(true, 0.5f);
  auto trace = linear_trace(kHalf);
  auto m = message({hypo("b", 1, 2, -1.0f), hypo("a", 1, 2, 0.0f)}, trace);
  p->process(m);
  ASSERT_EQ(m->result.hypotheses.size(), 2u);
  EXPECT_EQ(m->result.hypotheses[0].text, "a");
  EXPECT_FLOAT_EQ(m->result.hypotheses[0].score, 0.75f);
  EXPECT_NEAR(m->result.hypotheses[1].score, 0.25f + 0.5f * std::exp(-1.0f), 1e-6);  // about 0.434
}

// kHalf worked by hand: the walk adds frame 0's row for the symbol at frame
// 0 and frames 0 and 1 for the symbol at frame 1. Over j >= 1 the posterior
// sums are (1.5, 0.3, 0.9), the arg-max counts (2, 0, 1) and the label counts
// (1, 1, 0): f = |1.5/2.7 - 1/2| + |0.3/2.7 - 1/2| = 4/9, g = |2/3 - 1/2| +
// |0 - 1/2| = 2/3, so the word scores 1 - 4/9.
TEST(ConfAm, WordOffTheMaximaScoresBelowOne) {
  auto p = make_conf_proc(true);
  auto m = message({hypo("a", 1, 2, 0.0f)}, linear_trace(kHalf));
  p->process(m);
  const rec_hypo_t& h = m->result.hypotheses[0];
  ASSERT_EQ(h.words.size(), 1u);
  EXPECT_NEAR(h.words[0].score, 5.0f / 9.0f, 1e-5);
  EXPECT_FLOAT_EQ(h.score, 0.5f);
}

TEST(ConfAm, WordOfBlankFramesHasFullConfidence) {
  auto p = make_conf_proc(true);
  // First word (frames 0..1) on positive symbols, the second all blank.
  auto m = message({hypo("a b", 2, 5, 0.0f)},
                   linear_trace({{1, 1, -1}, {1, 1, -1}, {0, -1, 3}, {0, 0, -1}, {0, 0, -1}, {0, -1, 4}}));
  p->process(m);
  ASSERT_EQ(m->result.hypotheses[0].words.size(), 2u);
  EXPECT_FLOAT_EQ(m->result.hypotheses[0].words[1].score, 1.0f);
}

TEST(ConfAm, NoPositiveSymbolsOnlySorts) {
  auto p = make_conf_proc(true);
  auto trace = linear_trace({{0, 0, -1}, {0, -1, 3}});
  auto m = message({hypo("b", 1, 1, 0.0f, 0.1f), hypo("a", 1, 1, 0.0f, 0.9f)}, trace);
  p->process(m);
  EXPECT_EQ(m->result.hypotheses[0].text, "a");
  EXPECT_EQ(m->result.hypotheses[0].score, 0.9f);
  EXPECT_EQ(m->result.hypotheses[0].words[0].score, 0.0f);
}

TEST(ConfAm, BlankIsTheDictionaryPadNotZero) {
  auto p = make_conf_proc(true);
  p->blank_id = 3;
  // Symbol 3 is the blank here: it is no output frame; symbol 0 is one.
  auto m = message({hypo("a", 1, 3, 0.0f)}, linear_trace({{0, 0, -1}, {1, 3, -1}, {1, 3, -1}, {0, -1, 3}}));
  p->process(m);
  EXPECT_FLOAT_EQ(m->result.hypotheses[0].score, 1.0f);
}

TEST(ConfAm, LabelOutsideTheRowIsIgnored) {
  auto p = make_conf_proc(true);
  auto m = message({hypo("a", 1, 2, 0.0f)}, linear_trace({{1, 1, -1}, {1, 9, -1}, {0, -1, 3}}));
  p->process(m);
  EXPECT_FLOAT_EQ(m->result.hypotheses[0].score, 1.0f);
}

// One message's storage carried on, as the decoder hands it on: a revision
// that keeps a word holds the score written before (a marker here stands
// for it), and one left unscored gets the decoder's scores back, also for
// the words it kept.
TEST(ConfAm, KeptWordsKeepTheirScoresAndUnscoredOnesGetTheDecodersBack) {
  auto p = make_conf_proc(true);
  auto m = message({hypo("a", 1, 2, 0.0f)}, linear_trace(kHalf));
  rec_hypo_t& h = m->result.hypotheses[0];
  h.words[0].score = 0.25f;  // the decoder's
  h.revision = {101, 0, 0};
  p->process(m);
  EXPECT_NEAR(h.words[0].score, 5.0f / 9.0f, 1e-5);
  h.words[0].score = 0.5f;
  h.revision = {102, 101, 1};
  p->process(m);
  EXPECT_EQ(h.words[0].score, 0.5f) << "a kept word is scored again";
  EXPECT_EQ(h.revision.kept, 1u);
  h.revision = {103, 102, 1};
  h.text.clear();  // not scored
  p->process(m);
  EXPECT_EQ(h.words[0].score, 0.25f);
  EXPECT_EQ(h.revision.kept, 0u) << "the first word changed";
  // A revision of a hypothesis it did not score keeps what it holds.
  h.words[0].score = 0.5f;
  h.revision = {104, 103, 1};
  p->process(m);
  EXPECT_EQ(h.words[0].score, 0.5f);
}

TEST(ConfAm, WordCountMismatchIsAnError) {
  auto p = make_conf_proc(true);
  auto m = message({hypo("a b", 2, 2, 0.0f)}, linear_trace(kAllBest));
  try {
    p->process(m);
    FAIL();
  } catch (const runtime_exception& e) {
    EXPECT_STREQ(e.what(), "conf_am_proc_t word_scores.size() != rec_words.size()");
  }
}

TEST(ConfAm, NotADecoderMessageIsRefused) {
  auto p = make_conf_proc(true);
  try {
    p->process(std::make_shared<feat_msg_t>(MSG_DATA));
    FAIL();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "conf_am_proc_t msg cast fail. conf_am_proc_t need decoder msg.");
  }
  EXPECT_EQ(p->describe(), "conf_am(:0)");
}

}  // namespace
}  // namespace sonaro
