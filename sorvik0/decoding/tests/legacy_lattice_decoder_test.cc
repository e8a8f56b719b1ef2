// The legacy word-lattice decoder: the current search (its exhaustive-search
// cases, sonaro/decoding/tests/data/search_cases.txt from
// tools/decoding/make_search_fixtures.py) with the legacy frame records,
// whose score offsets turn every stored score back into its path score,
// and the twelve-value block without a threshold on alternatives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sonaro/decoding/lattice_decoder.h"
#include "sorvik0/decoding/tests/support/legacy_search_model.h"

namespace sonaro {
namespace {

using legacy_test::search_model;

decoder_params_t pruned_params() {
  decoder_params_t p;
  p.max_tokens = 500;
  p.beam = 30.0f;
  p.lm_scale = 1.0f;
  p.selfloop_pen = -0.5f;
  return p;
}

std::vector<std::vector<float>> peaked_rows(const std::vector<int>& hot) {
  std::vector<std::vector<float>> rows;
  for (int s : hot) rows.push_back(decoding_test::peaked_row(6, s));
  return rows;
}

rec_result_t decoded(const decoder_params_t& p, const std::vector<int>& hot) {
  lattice_decoder_t dec({search_model()});
  dec.set_params(p);
  dec.reset();
  const auto rows = peaked_rows(hot);
  for (size_t t = 0; t < rows.size(); ++t) dec.decode_frame(rows[t], static_cast<int>(t));
  decoder_trace_t trace;
  return dec.get_result(trace);
}

TEST(LegacyLatticeDecoder, BestPathAndOffsetsMatchTheExhaustiveSearch) {
  size_t checked = 0;
  for (const auto& c : legacy_test::read_search_cases(legacy_test::search_data("search_cases.txt"))) {
    if (c.kind != "lattice") continue;
    lattice_decoder_t dec({search_model()});
    dec.set_params(c.params());
    dec.reset();
    for (size_t t = 0; t < c.rows.size(); ++t) dec.decode_frame(c.rows[t], static_cast<int>(t));
    decoder_trace_t trace;
    const rec_result_t r = dec.get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u);
    EXPECT_EQ(r.hypotheses[0].text, c.text) << "case " << checked;
    EXPECT_NEAR(r.hypotheses[0].path_score, c.score, 2e-3) << "case " << checked;
    ASSERT_EQ(trace.frames.size(), c.rows.size());
    const frame_data_t& last = *trace.frames[static_cast<size_t>(trace.last_frame)];
    const float stored = last.tokens[static_cast<size_t>(trace.best_token)].score;
    EXPECT_NEAR(stored + last.offset, c.absolute, 2e-3) << "case " << checked;
    ++checked;
  }
  EXPECT_EQ(checked, 12u);
}

// The best token of a record is stored as 0, so its path score is the
// record's offset; every record keeps its frame number and row, and a
// restart starts the offsets again.
TEST(LegacyLatticeDecoder, RecordsKeepTheirRowsAndOffsets) {
  lattice_decoder_t dec({search_model()});
  dec.set_params(pruned_params());
  dec.reset();
  const auto rows = peaked_rows({0, 1, 2, 0, 3, 4, 5, 0, 0});
  for (size_t t = 0; t < rows.size(); ++t) {
    dec.decode_frame(rows[t], static_cast<int>(t));
    const frame_data_t& f = *dec.trace().frames.back();
    EXPECT_EQ(f.frame, static_cast<int>(t));
    EXPECT_EQ(f.scores, rows[t]);
    ASSERT_FALSE(f.tokens.empty());
    float best = -1e30f;
    for (const auto& tk : f.tokens) best = std::max(best, tk.score);
    EXPECT_EQ(best, 0.0f) << "frame " << t;
  }
  decoder_trace_t trace;
  const rec_result_t r = dec.get_result(trace);
  ASSERT_EQ(r.hypotheses.size(), 1u);
  EXPECT_EQ(r.hypotheses[0].text, "AB CDE");
  const float end = trace.frames.back()->offset;
  EXPECT_LT(end, -1.0f);
  // After a restart the first frame's best is the blank's score alone.
  dec.restart(false);
  dec.decode_frame(rows[0], 0);
  ASSERT_EQ(dec.trace().frames.size(), 1u);
  EXPECT_FLOAT_EQ(dec.trace().frames.back()->offset, rows[0][0]);
}

// No threshold on alternatives in this generation: with three hypotheses
// asked for, distinct paths come back however far below the best.
TEST(LegacyLatticeDecoder, AlternativesAreNotCutByScore) {
  decoder_params_t p = pruned_params();
  p.beam = 60.0f;
  p.hypo_count = 3;
  const rec_result_t r = decoded(p, {0, 1, 2, 0, 2, 0, 0});
  ASSERT_EQ(r.hypotheses.size(), 3u);
  EXPECT_EQ(r.hypotheses[0].text, "AB B");
  EXPECT_LT(r.hypotheses[2].path_score, -3.0f);
  for (size_t i = 1; i < r.hypotheses.size(); ++i) EXPECT_NE(r.hypotheses[i].text, r.hypotheses[0].text);
}

TEST(LegacyLatticeDecoder, SegmentEndsOnTheLastWord) {
  const rec_result_t r = decoded(pruned_params(), {0, 1, 2, 0, 2, 0, 0});
  ASSERT_EQ(r.hypotheses.size(), 1u);
  ASSERT_EQ(r.hypotheses[0].words.size(), 2u);
  EXPECT_FALSE(r.hypotheses[0].words[0].segment_end);
  EXPECT_TRUE(r.hypotheses[0].words[1].segment_end);
}

}  // namespace
}  // namespace sonaro
