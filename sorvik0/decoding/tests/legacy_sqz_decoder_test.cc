// The legacy squeeze decoder against an exhaustive search of the same
// search (tests/data/legacy_sqz_cases.txt, made by
// tools/sorvik0/make_legacy_sqz_fixtures.py over the model of
// sonaro/decoding/tests/data), and its own edge cases: two records per
// frame, word times in frame numbers, one hypothesis always, context kept
// across a restart, "</s>" ending a segment.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sorvik0/decoding/sqz_decoder.h"
#include "sorvik0/decoding/tests/support/legacy_search_model.h"

namespace sonaro {
namespace {

using decoding_test::peaked_row;
using legacy_test::search_model;

using decoding_test::wide_params;

std::string joined(const rec_hypo_t& h) {
  std::string t;
  for (const auto& w : h.words) t += (t.empty() ? "" : " ") + w.word;
  return t;
}

rec_hypo_t decode(sqz_decoder_t& dec, const std::vector<int>& hot, decoder_trace_t* trace_out = nullptr) {
  for (size_t t = 0; t < hot.size(); ++t) dec.decode_frame(peaked_row(6, hot[t]), static_cast<int>(t));
  decoder_trace_t trace;
  rec_result_t r = dec.get_result(trace);
  EXPECT_EQ(r.hypotheses.size(), 1u);
  if (trace_out) *trace_out = trace;
  return r.hypotheses.empty() ? rec_hypo_t{} : r.hypotheses[0];
}

TEST(LegacySqzDecoder, BestPathMatchesExhaustiveSearch) {
  const auto cases = legacy_test::read_search_cases(std::string(SONARO_TEST_DATA_DIR) + "/legacy_sqz_cases.txt");
  ASSERT_EQ(cases.size(), 14u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    sqz_decoder_t dec({search_model()});
    dec.set_params(c.params());
    dec.reset();
    for (size_t t = 0; t < c.rows.size(); ++t) dec.decode_frame(c.rows[t], static_cast<int>(t));
    decoder_trace_t trace;
    const rec_result_t r = dec.get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u) << "case " << i;
    const rec_hypo_t& h = r.hypotheses[0];
    EXPECT_EQ(joined(h), c.text) << "case " << i;
    EXPECT_TRUE(h.text.empty());
    EXPECT_NEAR(h.path_score, c.score, 2e-3) << "case " << i;
    ASSERT_EQ(trace.frames.size(), 2 * c.rows.size());
    const frame_data_t& last = *trace.frames[static_cast<size_t>(trace.last_frame)];
    EXPECT_NEAR(last.tokens[static_cast<size_t>(trace.best_token)].score + last.offset, c.absolute, 2e-3)
        << "case " << i;
    for (size_t k = 0; k < trace.frames.size(); ++k) {
      const frame_data_t& f = *trace.frames[k];
      EXPECT_EQ(f.frame, static_cast<int>(k / 2));
      // Only the acoustic step's record keeps the row.
      EXPECT_EQ(f.scores.size(), k % 2 == 0 ? c.rows[k / 2].size() : 0u);
    }
  }
}

// Word starts and ends are the frame numbers of the records, not their
// positions in the trace, which holds two records per frame.
TEST(LegacySqzDecoder, WordTimesAreFrameNumbers) {
  sqz_decoder_t dec({search_model()});
  dec.set_params(wide_params());
  dec.reset();
  const rec_hypo_t h = decode(dec, {0, 0, 0, 2, 2, 0, 0, 1, 3, 0});
  ASSERT_EQ(joined(h), "B AC");
  EXPECT_EQ(h.words[0].start, 2.0f);
  EXPECT_EQ(h.words[0].end, 4.0f);
  EXPECT_EQ(h.words[1].start, 6.0f);
  EXPECT_EQ(h.words[1].end, 8.0f);
  EXPECT_EQ(h.start, 2.0f);
  EXPECT_EQ(h.end, 8.0f);
  EXPECT_FALSE(h.words[0].segment_end);
  EXPECT_TRUE(h.words[1].segment_end);
}

TEST(LegacySqzDecoder, AlwaysOneHypothesis) {
  decoder_source_t s = search_model();
  s.lextree = decoding_test::make_tree(*s.lm, {{"CDE", {3, 4, 5}}});
  sqz_decoder_t dec({s});
  dec.set_params(wide_params());
  dec.reset();
  decoder_trace_t trace;
  rec_result_t r = dec.get_result(trace);
  ASSERT_EQ(r.hypotheses.size(), 1u);
  EXPECT_TRUE(r.hypotheses[0].words.empty());
  // A single word, and the frames end inside it: not emitted before its
  // word-end step.
  const rec_hypo_t h = decode(dec, {0, 3, 4});
  EXPECT_TRUE(h.words.empty());
  const rec_hypo_t done = decode(dec, {5, 0});
  EXPECT_EQ(joined(done), "CDE");
}

TEST(LegacySqzDecoder, RestartKeepsTheContextOnlyWhenAsked) {
  float absolute[2] = {0.0f, 0.0f};
  for (int keep = 0; keep < 2; ++keep) {
    sqz_decoder_t dec({search_model()});
    dec.set_params(wide_params());
    dec.reset();
    ASSERT_EQ(joined(decode(dec, {0, 1, 2, 0, 0})), "AB");
    dec.restart(keep == 1);
    if (keep == 1) {
      for (const auto& t : dec.tokens()) EXPECT_EQ(t.node, 0);
    } else {
      ASSERT_EQ(dec.tokens().size(), 1u);
    }
    decoder_trace_t trace;
    ASSERT_EQ(joined(decode(dec, {0, 2, 0, 0}, &trace)), "B");
    const frame_data_t& last = *trace.frames[static_cast<size_t>(trace.last_frame)];
    absolute[keep] = last.tokens[static_cast<size_t>(trace.best_token)].score + last.offset;
  }
  // B after "<s> AB" (-0.2) instead of after "<s>" alone (-1.1).
  EXPECT_NEAR(absolute[1] - absolute[0], 0.9f, 1e-3);
}

TEST(LegacySqzDecoder, SentenceEndEndsTheSegmentOfTheWordBefore) {
  decoder_source_t s = search_model();
  s.lextree = decoding_test::make_tree(*s.lm, {{"B", {2}}, {"</s>", {5}}});
  for (bool with_end : {false, true}) {
    sqz_decoder_t dec({s});
    dec.set_params(wide_params());
    dec.reset();
    const rec_hypo_t h = decode(dec, with_end ? std::vector<int>{0, 2, 0, 5, 0, 2, 0} : std::vector<int>{0, 2, 0, 2, 0});
    ASSERT_EQ(joined(h), "B B") << with_end;
    EXPECT_EQ(h.words[0].segment_end, with_end);
    EXPECT_TRUE(h.words[1].segment_end);
  }
}

TEST(LegacySqzDecoder, KeepsItsModelThroughSetLm) {
  sqz_decoder_t dec({search_model(), search_model()});
  EXPECT_EQ(dec.name(), "sqz_decoder_t");
  EXPECT_EQ(dec.lms().size(), 1u);
  EXPECT_FALSE(dec.takes_lm_change());
  dec.set_lm({search_model(), search_model()});
  EXPECT_EQ(dec.lms().size(), 1u);
  decoder_params_t p = wide_params();
  p.add_dict_boost = 2.0f;
  dec.set_params(p);
  EXPECT_EQ(dec.params().add_dict_boost, 0.0f);
  EXPECT_THROW(sqz_decoder_t({}), incorrect_use_exception);
}

TEST(LegacySqzDecoder, AdditionalWordsSearchedAloneWithoutBoost) {
  // Kind 1 with stop words: the squeeze search takes neither the stop words
  // nor the boost, so it scores exactly as over the base model.
  float score[2] = {0.0f, 0.0f};
  for (int i = 0; i < 2; ++i) {
    sqz_decoder_t dec({i == 0 ? search_model() : legacy_test::phrase_model()});
    decoder_params_t p = wide_params();
    p.add_dict_boost = 2.0f;
    dec.set_params(p);
    dec.reset();
    EXPECT_EQ(dec.lms().size(), 1u);
    const rec_hypo_t h = decode(dec, {0, 1, 2, 0, 2, 0});
    EXPECT_EQ(joined(h), "AB B");
    score[i] = h.path_score;
  }
  EXPECT_FLOAT_EQ(score[0], score[1]);
}

}  // namespace
}  // namespace sonaro
