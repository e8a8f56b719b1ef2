// The word-lattice and two-step searches against an exhaustive search of the
// same transition model (tests/data/search_*.txt, search_lm.arpa, made by
// tools/decoding/make_search_fixtures.py), and the search's edge cases.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/sqz_decoder.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

// Runs the lattice and sqz decoders on rows of symbol scores, one decode_frame() call per row, and
// checks the hypotheses and trace that get_result() gives back. Parameters are set and reset() is
// called before the first row. One test takes its rows, parameters and expected answers from a
// fixture file; the others build short rows by hand, with symbol 0 as the blank, to cover refused
// input, pruning, word times, distinct hypotheses, stop words, restarts and a change of language
// model.
struct search_case_t {
  std::string kind;
  decoder_params_t params;
  std::vector<std::vector<float>> rows;
  float score = 0.0f;  // root best minus the best token one trace frame earlier
  std::string text;
};

// Parses the fixture line by line: a "case" header gives the frame count and row size, then come
// that many score rows and one line with the expected result. A file that can't be opened gives an
// empty list, which the caller's count check turns into a failure.
std::vector<search_case_t> read_cases() {
  std::ifstream f(data_path("search_cases.txt"));
  std::vector<search_case_t> cases;
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("case ", 0) != 0) continue;
    std::istringstream in(line.substr(5));
    search_case_t c;
    int frames = 0, size = 0;
    in >> c.kind >> frames >> size >> c.params.lm_scale >> c.params.word_pen >> c.params.blank_pen >> c.params.selfloop_pen;
    // Token limit and beam are not in the file. They are set wide so that pruning does not cut the
    // path the exhaustive search finds.
    c.params.max_tokens = 30000;
    c.params.beam = 1000.0f;
    for (int t = 0; t < frames; ++t) {
      std::getline(f, line);
      std::istringstream r(line);
      std::vector<float> row(static_cast<size_t>(size));
      for (auto& v : row) r >> v;
      c.rows.push_back(row);
    }
    std::getline(f, line);
    // Skips the seven-character prefix of the result line.
    std::istringstream e(line.substr(7));
    // Read only to move past the second number to the text; its value is not compared.
    float absolute = 0.0f;
    e >> c.score >> absolute;
    // The rest of the line is taken whole because a text may hold several words separated by
    // spaces. With nothing left, the text stays empty.
    std::getline(e >> std::ws, c.text);
    cases.push_back(c);
  }
  return cases;
}

// Any kind other than "sqz" gives the plain lattice decoder, so a misspelt kind would not be
// noticed here.
std::unique_ptr<lattice_decoder_t> make_decoder(const std::string& kind, std::vector<decoder_source_t> sources) {
  if (kind == "sqz") return std::make_unique<sqz_decoder_t>(sources);
  return std::make_unique<lattice_decoder_t>(sources);
}

TEST(DecodingSearch, BestPathMatchesExhaustiveSearch) {
  const auto cases = read_cases();
  // Without this count, a missing or truncated fixture would let the loop below pass with few
  // cases or none.
  ASSERT_EQ(cases.size(), 26u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto dec = make_decoder(c.kind, {search_source()});
    dec->set_params(c.params);
    dec->reset();
    for (size_t t = 0; t < c.rows.size(); ++t) dec->decode_frame(c.rows[t], static_cast<int>(t));
    decoder_trace_t trace;
    const rec_result_t r = dec->get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u) << "case " << i;
    EXPECT_EQ(r.hypotheses[0].text, c.text) << "case " << i << " " << c.kind;
    EXPECT_NEAR(r.hypotheses[0].path_score, c.score, 2e-3) << "case " << i << " " << c.kind;
    // The sqz decoder records two trace frames for each input row, the lattice decoder one.
    const size_t per_row = c.kind == "sqz" ? 2 : 1;
    EXPECT_EQ(trace.frames.size(), c.rows.size() * per_row);
  }
}

TEST(DecodingSearch, EmptyComponentListIsRefused) {
  try {
    lattice_decoder_t dec({});
    // Reached only if the constructor accepts the empty list.
    FAIL();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "Can't create decoder without LM component");
  }
  lattice_decoder_t dec({search_source()});
  // A refused set_lm() must leave the decoder with the model it had.
  EXPECT_THROW(dec.set_lm({}), incorrect_use_exception);
  EXPECT_EQ(dec.lms().size(), 1u);
}

TEST(DecodingSearch, AdditionalWordsAloneGetTheStopWords) {
  decoder_source_t add = search_source(LM_KIND_ADD);
  {
    // The block ends the log capture and the first decoder before the case with stop words starts.
    scoped_log_t log;
    lattice_decoder_t dec({add});
    EXPECT_EQ(dec.lms().size(), 1u);
    EXPECT_TRUE(log.capture->has("WARNING stop words not found for additional words"));
  }
  add.stop = std::make_shared<decoder_source_t>(search_source(LM_KIND_STOP));
  lattice_decoder_t dec({add});
  // The stop words attached to the source become an entry of their own, placed after the source
  // that carries them.
  ASSERT_EQ(dec.lms().size(), 2u);
  EXPECT_EQ(dec.lms()[1].kind, LM_KIND_STOP);
}

// Spells "B" (symbol 2) over three frames after `dead` frames of nothing.
std::vector<std::vector<float>> b_after_gap(int dead) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < dead; ++i) {
    rows.push_back(std::vector<float>(6, -200.0f));
    // The blank is better than the other symbols by 1, yet far below any usual score.
    rows.back()[0] = -199.0f;
  }
  rows.push_back(peaked_row(6, 0));
  rows.push_back(peaked_row(6, 2));
  rows.push_back(peaked_row(6, 0));
  rows.push_back(peaked_row(6, 0));
  return rows;
}

TEST(DecodingSearch, SearchGoesOnThroughFramesBelowTheBeam) {
  for (const std::string kind : {"lattice", "sqz"}) {
    auto dec = make_decoder(kind, {search_source()});
    decoder_params_t p = wide_params();
    // A beam of 10 is tiny beside the drop to -199, so a threshold carried over from the good
    // frame before would remove every token.
    p.beam = 10.0f;
    dec->set_params(p);
    dec->reset();
    dec->decode_frame(peaked_row(6, 0), 0);
    const auto rows = b_after_gap(2);
    for (size_t t = 0; t < rows.size(); ++t) dec->decode_frame(rows[t], static_cast<int>(t + 1));
    // The frame is pruned from its own best: its tokens carry the paths on.
    EXPECT_FALSE(dec->trace().frames[kind == "sqz" ? 2 : 1]->tokens.empty()) << kind;
    // The path must also survive to the end: "B" comes after the two dead frames and has to be
    // found from the tokens they kept.
    decoder_trace_t trace;
    const auto r = dec->get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u) << kind;
    EXPECT_EQ(r.hypotheses[0].text, "B") << kind;
  }
}

TEST(DecodingSearch, RowShorterThanTheSymbolsIsRefused) {
  lattice_decoder_t dec({search_source()});
  dec.set_params(wide_params());
  dec.reset();
  // The other tests feed this source six scores per row; five leave its last symbol without one.
  EXPECT_THROW(dec.decode_frame(std::vector<float>(5, -1.0f), 0), incorrect_use_exception);
}

TEST(DecodingSearch, MaxTokensAboveRecordRangeIsRefused) {
  lattice_decoder_t dec({search_source()});
  decoder_params_t p = wide_params();
  // The fixture cases run with 30000, so the largest accepted value lies between that and 40000.
  p.max_tokens = 40000;
  EXPECT_THROW(dec.set_params(p), incorrect_use_exception);
}

// Rows spelling "AB B" (1 2, blank, 2), then blanks.
std::vector<std::vector<float>> ab_b_rows() {
  std::vector<std::vector<float>> rows;
  // Symbol 1 peaks at frame 1 and symbol 2 at frames 2 and 4, which is where the word times tested
  // below come from.
  for (int s : {0, 1, 2, 0, 2, 0, 0}) rows.push_back(peaked_row(6, s));
  return rows;
}

TEST(DecodingSearch, WordTimesAreFrameNumbers) {
  for (const std::string kind : {"lattice", "sqz"}) {
    auto dec = make_decoder(kind, {search_source()});
    dec->set_params(wide_params());
    dec->reset();
    const auto rows = ab_b_rows();
    // The number passed with each row is what word times are reported in, so it has to count up
    // here.
    for (size_t t = 0; t < rows.size(); ++t) dec->decode_frame(rows[t], static_cast<int>(t));
    decoder_trace_t trace;
    const auto r = dec->get_result(trace);
    ASSERT_EQ(r.hypotheses.size(), 1u);
    const auto& h = r.hypotheses[0];
    ASSERT_EQ(h.text, "AB B") << kind;
    ASSERT_EQ(h.words.size(), 2u);
    // "AB" holds symbols at frames 1..2, "B" at frame 4; a word starts one frame early.
    EXPECT_EQ(h.words[0].start, 0.0f) << kind;
    EXPECT_EQ(h.words[0].end, 2.0f) << kind;
    EXPECT_EQ(h.words[1].start, 3.0f) << kind;
    EXPECT_EQ(h.words[1].end, 4.0f) << kind;
    // The hypothesis runs from the start of its first word to the end of its last.
    EXPECT_EQ(h.start, 0.0f);
    EXPECT_EQ(h.end, 4.0f);
    EXPECT_EQ(h.word_ends.size(), 2u);
    EXPECT_EQ(trace.lm_indices, (std::set<int>{0}));
    if (kind == "sqz") {
      for (size_t i = 0; i < trace.frames.size(); ++i) {
        // Entries come in pairs for one input frame, the acoustic one first: entries 4 and 5 both
        // belong to frame 2, and only entry 4 is acoustic.
        EXPECT_EQ(trace.frames[i]->frame, static_cast<int>(i / 2));
        EXPECT_EQ(trace.frames[i]->acoustic, i % 2 == 0);
      }
    }
  }
}

TEST(DecodingSearch, SeveralHypothesesAreDistinct) {
  lattice_decoder_t dec({search_source()});
  decoder_params_t p = wide_params();
  p.hypo_count = 3;
  // A low threshold lets hypotheses well behind the best one through, so that the count is what
  // limits the list.
  p.hypo_thr = -50.0f;
  dec.set_params(p);
  dec.reset();
  // Each row gets frame number 0, which is enough because this test looks at texts and scores, not
  // times.
  for (const auto& row : ab_b_rows()) dec.decode_frame(row, 0);
  decoder_trace_t trace;
  const auto r = dec.get_result(trace);
  ASSERT_GE(r.hypotheses.size(), 2u);
  EXPECT_LE(r.hypotheses.size(), 3u);
  EXPECT_EQ(r.hypotheses[0].text, "AB B");
  EXPECT_EQ(r.hypotheses[0].path_score, 0.0f);
  for (size_t i = 0; i < r.hypotheses.size(); ++i) {
    // Compares each hypothesis with all those before it, so a repeated text is caught wherever it
    // stands in the list.
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(r.hypotheses[i].same_text(r.hypotheses[j]));
  }
}

// A request may ask for up to INT_MAX hypotheses: the path cut at five
// times that many must not overflow, and the answer starts as a small count's.
TEST(DecodingSearch, AHugeHypothesisCountGivesEveryDistinctHypothesis) {
  // Builds a new decoder for each count, so the runs differ in nothing but hypo_count.
  const auto hypotheses_for = [](int count) {
    lattice_decoder_t dec({search_source()});
    decoder_params_t p = wide_params();
    p.hypo_count = count;
    p.hypo_thr = -50.0f;
    dec.set_params(p);
    dec.reset();
    for (const auto& row : ab_b_rows()) dec.decode_frame(row, 0);
    decoder_trace_t trace;
    std::vector<std::string> texts;
    for (const auto& h : dec.get_result(trace).hypotheses) texts.push_back(h.text);
    return texts;
  };
  const std::vector<std::string> three = hypotheses_for(3);
  // 429496730 is the smallest count whose fivefold passes INT_MAX: 5 * 429496730 = 2147483650,
  // three above 2147483647, while one less gives 2147483645. The second value is INT_MAX itself.
  for (const int count : {429496730, 2147483647}) {
    const std::vector<std::string> all = hypotheses_for(count);
    // std::equal below reads as many entries from the longer list as the short one has, so the
    // size must be checked first.
    ASSERT_GE(all.size(), three.size()) << count;
    EXPECT_TRUE(std::equal(three.begin(), three.end(), all.begin())) << count;
  }
}

TEST(DecodingSearch, TrailingMarkLeavesTheTextButNotTheWord) {
  write_unigram_arpa("mark.arpa", {{"X_", -0.5f}});
  auto lm = load_lm("mark.arpa");
  // A one-word model whose word "X_" is spelled by symbol 1 alone, hence rows of three scores are
  // enough.
  decoder_source_t src{lm, make_tree(*lm, {{"X_", {1}}}), nullptr, LM_KIND_BASE, nullptr};
  lattice_decoder_t dec({src});
  dec.set_params(wide_params());
  dec.reset();
  for (int s : {0, 1, 0, 0}) dec.decode_frame(peaked_row(3, s), 0);
  decoder_trace_t trace;
  const auto r = dec.get_result(trace);
  ASSERT_EQ(r.hypotheses.size(), 1u);
  // The mark is cut from the joined text, while the word entry keeps the spelling used in the
  // model.
  EXPECT_EQ(r.hypotheses[0].text, "X");
  ASSERT_EQ(r.hypotheses[0].words.size(), 1u);
  EXPECT_EQ(r.hypotheses[0].words[0].word, "X_");
}

TEST(DecodingSearch, StopWordsAreNeverPartOfAHypothesis) {
  decoder_source_t add = search_source(LM_KIND_ADD);
  write_unigram_arpa("stop.arpa", {{"EE", -0.1f}});
  auto stop_lm = load_lm("stop.arpa");
  add.stop = std::make_shared<decoder_source_t>(
      decoder_source_t{stop_lm, make_tree(*stop_lm, {{"EE", {5, 5}}}), nullptr, LM_KIND_STOP, nullptr});
  lattice_decoder_t dec({add});
  dec.set_params(wide_params());
  dec.reset();
  // Spells the stop word "EE" with symbol 5 and then "B" with symbol 2, so the best path has a
  // stop word to leave out.
  for (int s : {0, 5, 5, 0, 2, 0, 0}) dec.decode_frame(peaked_row(6, s), 0);
  decoder_trace_t trace;
  const auto r = dec.get_result(trace);
  ASSERT_EQ(r.hypotheses.size(), 1u);
  EXPECT_EQ(r.hypotheses[0].text, "B");
  // The stop words' model, at index 1, must not be reported among the models used.
  EXPECT_EQ(trace.lm_indices, (std::set<int>{0}));
}

TEST(DecodingSearch, RestartKeepsOrDropsTheHistory) {
  lattice_decoder_t dec({search_source()});
  dec.set_params(wide_params());
  dec.reset();
  for (const auto& row : ab_b_rows()) dec.decode_frame(row, 0);
  // With true, tokens go back to the root with no symbol or word pending but keep their language
  // model state, so the next utterance is scored in context.
  dec.restart(true);
  ASSERT_FALSE(dec.tokens().empty());
  bool any_history = false;
  for (const auto& t : dec.tokens()) {
    EXPECT_EQ(t.node, 0);
    EXPECT_EQ(t.symbol, -1);
    EXPECT_EQ(t.word, -1);
    // One token with a nonzero state is enough; others may rightly be at state 0.
    any_history |= t.state != 0;
  }
  EXPECT_TRUE(any_history);
  EXPECT_TRUE(dec.trace().frames.empty());
  // With false, a single fresh token is left, with state 0 and score 0, as if nothing had been
  // decoded.
  dec.restart(false);
  ASSERT_EQ(dec.tokens().size(), 1u);
  EXPECT_EQ(dec.tokens()[0].state, 0);
  EXPECT_EQ(dec.tokens()[0].score, 0.0f);
}

TEST(DecodingSearch, SoftChangeEndsAtTheNextRestart) {
  lattice_decoder_t dec({search_source()});
  dec.set_params(wide_params());
  dec.reset();
  // The capture has to exist before set_lm(), which logs the start of the change.
  scoped_log_t log;
  dec.set_lm({search_source()});
  // Old and new model are held side by side: the old one stays at index 0 and the new one gets
  // index 1.
  EXPECT_EQ(dec.lms().size(), 2u);
  EXPECT_TRUE(log.capture->has("LM: soft changing lm mode is on - 1->2"));
  for (const auto& row : ab_b_rows()) dec.decode_frame(row, 0);
  decoder_trace_t trace;
  const auto r = dec.get_result(trace);
  ASSERT_FALSE(r.hypotheses.empty());
  EXPECT_EQ(r.hypotheses[0].text, "AB B");
  // The words were decoded in the new model.
  EXPECT_EQ(trace.frames[r.hypotheses[0].word_ends[0].frame]->tokens[r.hypotheses[0].word_ends[0].token].lm_index, 1);
  // The restart drops the old model and leaves one token, even though history was asked for.
  dec.restart(true);
  EXPECT_EQ(dec.lms().size(), 1u);
  EXPECT_TRUE(log.capture->has("LM: soft changing lm mode is off - 1"));
  EXPECT_EQ(dec.tokens().size(), 1u);
}

TEST(DecodingSearch, EmptyTraceGivesNoHypothesis) {
  lattice_decoder_t dec({search_source()});
  dec.set_params(wide_params());
  dec.reset();
  decoder_trace_t trace;
  // Asking for a result after reset() with no frame decoded is allowed: it gives an empty list,
  // and last_frame of -1 marks that there was no frame.
  EXPECT_TRUE(dec.get_result(trace).hypotheses.empty());
  EXPECT_EQ(trace.last_frame, -1);
}

}  // namespace
}  // namespace sonaro
