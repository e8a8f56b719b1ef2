// The segment-end flag of the legacy word record, as the word-lattice
// search sets it: on the last word of a hypothesis, and on a word that a
// stop-words entry follows. The best path built step by step (one
// hypothesis) and the back-traced paths (several) must agree.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/tests/support/decoding_test_models.h"

static_assert(SONARO_LEGACY, "the tests of this program are of the legacy generation");

namespace {

using namespace sonaro;
using namespace sonaro::decoding_test;

struct segment_case_t {
  const char* what;
  std::vector<int> symbols;  // the hot symbol per frame; 0 is the blank, 5 the stop word
  std::vector<std::string> words;
  std::vector<bool> ends;
};

decoder_source_t words_with_stop() {
  auto lm = load_lm(write_unigram_arpa("words.arpa", {{"B", -0.5f}, {"C", -0.5f}}));
  auto stop_lm = load_lm(write_unigram_arpa("stop.arpa", {{"EE", -0.1f}}));
  decoder_source_t add{lm, make_tree(*lm, {{"B", {2}}, {"C", {3}}}), nullptr, LM_KIND_ADD, nullptr};
  add.stop = std::make_shared<decoder_source_t>(
      decoder_source_t{stop_lm, make_tree(*stop_lm, {{"EE", {5, 5}}}), nullptr, LM_KIND_STOP, nullptr});
  return add;
}

decoder_params_t params(int hypotheses) {
  decoder_params_t p;
  p.max_tokens = 30000;
  p.beam = 1000.0f;
  p.lm_scale = 1.0f;
  p.selfloop_pen = -0.5f;
  p.hypo_count = hypotheses;
  return p;
}

TEST(LegacySegmentEnd, LastWordAndWordsBeforeAStopEntry) {
  const std::vector<segment_case_t> cases = {
      {"two words", {0, 2, 0, 2, 0, 0}, {"B", "B"}, {false, true}},
      {"different words", {0, 2, 0, 3, 0, 0}, {"B", "C"}, {false, true}},
      {"a stop word between", {0, 2, 0, 5, 5, 0, 3, 0, 0}, {"B", "C"}, {true, true}},
      {"a stop word first", {0, 5, 5, 0, 2, 0, 0}, {"B"}, {true}},
      {"a stop word last", {0, 2, 0, 3, 0, 5, 5, 0, 0}, {"B", "C"}, {false, true}},
  };
  const decoder_source_t source = words_with_stop();
  for (const segment_case_t& c : cases) {
    for (int hypotheses : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + ", hypotheses " + std::to_string(hypotheses));
      lattice_decoder_t dec({source});
      dec.set_params(params(hypotheses));
      dec.reset();
      rec_result_t r;
      for (int s : c.symbols) {
        dec.decode_frame(peaked_row(6, s), 0);
        decoder_trace_t trace;
        r = dec.get_result(trace);  // every step, so the step-by-step path is rebuilt as it grows
      }
      ASSERT_FALSE(r.hypotheses.empty());
      const std::vector<rec_word_t>& words = r.hypotheses.front().words;
      ASSERT_EQ(words.size(), c.words.size());
      for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].word, c.words[i]) << i;
        EXPECT_EQ(words[i].segment_end, c.ends[i]) << i;
      }
    }
  }
}

// The flag sits between the word identifier and the times, as the records
// that the formatting and the client conversion read are laid out.
static_assert(offsetof(rec_word_t, segment_end) > offsetof(rec_word_t, word_id));
static_assert(offsetof(rec_word_t, segment_end) < offsetof(rec_word_t, start));

}  // namespace
