// The legacy client records: what make_asr_results hands out of the
// recogniser's records. Expected values are written out by hand.

#include "sonaro/engine/make_asr_results.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using sonaro::rec_hypo_t;
using sonaro::rec_word_t;

rec_word_t word(const char* text, float id, float start, float end, float score) {
  rec_word_t w;
  w.word = text;
  w.word_id = id;
  w.start = start;
  w.end = end;
  w.score = score;
  return w;
}

TEST(LegacyRecords, HypothesisAndWordsKeepTheirFieldsAndTheWordTriple) {
  rec_hypo_t h;
  h.text = "one two";
  h.words = {word("one", 7.0f, 0.5f, 0.75f, 0.25f), word("two", 9.0f, 0.75f, 1.5f, 0.125f)};
  h.start = 0.5f;
  h.end = 1.5f;
  h.score = 0.875f;
  // n, e1, e2 of words, then symbols and lemmas, which the client never sees.
  std::tie(h.num1, h.num2, h.num3) = std::make_tuple(20, 3, 5);
  std::tie(h.num4, h.num5, h.num6, h.num7, h.num8, h.num9) = std::make_tuple(91, 92, 93, 94, 95, 96);
  sonaro::task_results_t store;
  store.entries.push_back({1, {{h}, "entry text", {}}});

  std::vector<sonaro_sdk::asr_result_t> out(3);  // replaced, not appended to
  sonaro_sdk::make_asr_results(store, 1234, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].task_id, 1234);
  EXPECT_EQ(out[0].final, 1);
  EXPECT_EQ(out[0].text, "entry text");
  ASSERT_EQ(out[0].hypotheses.size(), 1u);
  const sonaro_sdk::asr_hypo_t& c = out[0].hypotheses[0];
  EXPECT_EQ(c.text, "one two");
  EXPECT_EQ(c.start, 0.5f);
  EXPECT_EQ(c.end, 1.5f);
  EXPECT_EQ(c.score, 0.875f);
  // The client's order is n, e2, e1.
  EXPECT_EQ(std::make_tuple(c.num1, c.num3, c.num2), std::make_tuple(20, 5, 3));
  ASSERT_EQ(c.words.size(), 2u);
  EXPECT_EQ(c.words[1].word, "two");
  EXPECT_EQ(std::make_tuple(c.words[1].start, c.words[1].end, c.words[1].score),
            std::make_tuple(0.75f, 1.5f, 0.125f));
}

TEST(LegacyRecords, UncomparedHypothesisAndEmptyEntry) {
  rec_hypo_t h;
  h.text = "seen by no comparison";
  sonaro::task_results_t store;
  store.entries.push_back({0, {{h}, "", {}}});
  store.entries.push_back({1, {{}, "only text", {}}});
  std::vector<sonaro_sdk::asr_result_t> out;
  sonaro_sdk::make_asr_results(store, 5, out);
  ASSERT_EQ(out.size(), 2u);
  const sonaro_sdk::asr_hypo_t& c = out[0].hypotheses.at(0);
  EXPECT_EQ(std::make_tuple(c.num1, c.num3, c.num2), std::make_tuple(0, 0, 0));
  EXPECT_TRUE(out[1].hypotheses.empty());
  EXPECT_EQ(out[1].text, "only text");
  EXPECT_EQ(out[1].final, 1);
}

}  // namespace
