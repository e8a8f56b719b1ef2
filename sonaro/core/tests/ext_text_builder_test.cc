// The extended text of a hypothesis, written whole and then again over the
// previous result's: expected texts are written out by hand.

#include "sonaro/core/ext_text_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonaro {
namespace {

rec_word_t ext_word(const char* text, float score, float start, float end) {
  rec_word_t w;
  w.word = text;
  w.score = score;
  w.start = start;
  w.end = end;
  return w;
}

rec_hypo_t ext_hypo(float score, std::vector<rec_word_t> words) {
  rec_hypo_t h;
  h.score = score;
  h.words = std::move(words);
  return h;
}

TEST(ExtTextBuilder, WritesScoresAndTimesAsAsked) {
  const rec_hypo_t h = ext_hypo(0.5f, {ext_word("сто", 0.25f, 1.0f, 1.5f), ext_word("два", 1.0f, 1.52f, 2.0f)});
  const struct { bool scores, times; const char* text; } cases[] = {
      {true, true, "#score:0.50 сто:0.25:1.00:1.50 два:1.00:1.52:2.00 "},
      {true, false, "#score:0.50 сто:0.25 два:1.00 "},
      {false, true, "#score:0.50 сто:1.00:1.50 два:1.52:2.00 "},
  };
  ext_text_builder_t builder;
  for (const auto& c : cases) {
    std::string out = "left over";
    builder.build(h, c.scores, c.times, out);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(builder.words_written(), 2u) << "another option writes every word again";
  }
  std::string out;
  builder.build(ext_hypo(0.0f, {}), false, true, out);
  EXPECT_EQ(out, "#score:0.00 ");
}

TEST(ExtTextBuilder, WritesAgainFromTheFirstWordThatChanged) {
  ext_text_builder_t builder;
  std::string out;
  std::vector<rec_word_t> words = {ext_word("один", 0.5f, 0.0f, 0.5f), ext_word("два", 0.5f, 0.5f, 1.0f)};
  builder.build(ext_hypo(0.25f, words), true, true, out);
  words.push_back(ext_word("три", 0.75f, 1.0f, 1.25f));
  builder.build(ext_hypo(0.75f, words), true, true, out);
  EXPECT_EQ(out, "#score:0.75 один:0.50:0.00:0.50 два:0.50:0.50:1.00 три:0.75:1.00:1.25 ");
  EXPECT_EQ(builder.words_written(), 1u);
  // Any field of a word counts: here the end of the second.
  words[1].end = 0.75f;
  builder.build(ext_hypo(0.75f, words), true, true, out);
  EXPECT_EQ(out, "#score:0.75 один:0.50:0.00:0.50 два:0.50:0.50:0.75 три:0.75:1.00:1.25 ");
  EXPECT_EQ(builder.words_written(), 2u);
  words.resize(1);
  words[0].word = "ноль";
  builder.build(ext_hypo(1.0f, words), true, true, out);
  EXPECT_EQ(out, "#score:1.00 ноль:0.50:0.00:0.50 ");
  EXPECT_EQ(builder.words_written(), 1u);
  builder.build(ext_hypo(1.0f, words), true, true, out);
  EXPECT_EQ(out, "#score:1.00 ноль:0.50:0.00:0.50 ");
  EXPECT_EQ(builder.words_written(), 0u);
}

// The words a result shares with an earlier one are skipped only where the
// builder last built that one: a count for another would leave its text.
TEST(ExtTextBuilder, TrustsSharedWordsOnlyOfTheHypothesisItLastBuilt) {
  ext_text_builder_t builder;
  std::string out;
  rec_hypo_t first = ext_hypo(0.5f, {ext_word("один", 0.5f, 0.0f, 0.5f), ext_word("два", 0.5f, 0.5f, 1.0f)});
  first.revision = {11, 0, 0};
  builder.build(first, true, false, out);
  rec_hypo_t second = ext_hypo(0.5f, {ext_word("один", 0.5f, 0.0f, 0.5f), ext_word("три", 0.5f, 0.5f, 1.0f)});
  second.revision = {12, 11, 1};
  builder.build(second, true, false, out, {11, 1});
  EXPECT_EQ(out, "#score:0.50 один:0.50 три:0.50 ");
  EXPECT_EQ(builder.words_written(), 1u);
  // Shared with 11, but 12 was built last: every word is compared.
  rec_hypo_t third = ext_hypo(0.5f, {ext_word("ноль", 0.5f, 0.0f, 0.5f), ext_word("три", 0.5f, 0.5f, 1.0f)});
  third.revision = {13, 11, 1};
  builder.build(third, true, false, out, {11, 1});
  EXPECT_EQ(out, "#score:0.50 ноль:0.50 три:0.50 ");
  EXPECT_EQ(builder.words_written(), 2u);
}

}  // namespace
}  // namespace sonaro
