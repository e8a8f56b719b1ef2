// Trigram models built from weighted phrases. Expected log-probabilities are
// the closed forms of the phrase counting rules, worked out per case:
//   unigram  log10(min(count / total1, 500) * 0.001f)
//   bigram   log10(min(count / total2, 500))
//   trigram  log10(1000 * min(count / total3, 500))
// where an occurrence adds 1 + min(weight, 20)^3 to its n-gram's count and 1
// to its order's total (totals raised to 10000 in fixed mode). Word ids
// follow the builder's walk order, so tests look words up by text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sonaro/lm/lm_multi_arpa.h"

namespace sonaro {
namespace {

const double kUnigramFactor = static_cast<double>(0.001f);

float unigram_form(double count, double total) {
  return static_cast<float>(std::log10(std::min(count / total, 500.0) * kUnigramFactor));
}

struct scored_t {
  float prob;
  int order;
};

scored_t unigram(const multi_arpa_t& lm, const std::string& w) {
  lm_context_t next;
  int order = 0;
  const float p = lm.score({0, 0}, lm.word_id(w), next, order);
  return {p, order};
}

scored_t after(const multi_arpa_t& lm, const std::string& prev, const std::string& last, const std::string& w) {
  lm_context_t next;
  int order = 0;
  const lm_context_t context{lm.word_id(last), prev.empty() ? 0 : lm.word_id(prev)};
  const float p = lm.score(context, lm.word_id(w), next, order);
  return {p, order};
}

bool in_vocabulary(const multi_arpa_t& lm, const std::string& w) { return lm.word_id(w) != lm.unk_id(); }

TEST(PhraseModel, EmptyListHasOnlyTheSpecialWords) {
  multi_arpa_t lm;
  ASSERT_TRUE(lm.create_from_phrases({}, false));
  EXPECT_EQ(lm.vocab_size(), 3);
  EXPECT_EQ(lm.word(0), "<unk>");
  EXPECT_EQ(lm.word(1), "<s>");
  EXPECT_EQ(lm.word(2), "</s>");
  EXPECT_FLOAT_EQ(unigram(lm, "<unk>").prob, -7.0f);
  EXPECT_FLOAT_EQ(unigram(lm, "<s>").prob, 0.0f);
  EXPECT_FLOAT_EQ(unigram(lm, "</s>").prob, -2.0f);
  EXPECT_TRUE(lm.tables().bigrams.empty());
  EXPECT_TRUE(lm.tables().trigrams.empty());
  EXPECT_EQ(lm.tables().bigram_hash_size, 100u);
  EXPECT_EQ(lm.tables().trigram_hash_size, 100u);
}

TEST(PhraseModel, FixedPhrasesAreSingleWordsOverAtLeastTenThousand) {
  multi_arpa_t lm;
  // A weight of 50 counts as 20.
  ASSERT_TRUE(lm.create_from_phrases({{"good_morning all", 1.0f}, {"b", 50.0f}, {"c", 0.5f}}, true));
  EXPECT_EQ(lm.vocab_size(), 6);
  EXPECT_TRUE(in_vocabulary(lm, "good morning all"));
  EXPECT_FLOAT_EQ(unigram(lm, "good morning all").prob, unigram_form(1 + 1, 10000));
  EXPECT_FLOAT_EQ(unigram(lm, "b").prob, unigram_form(1 + 8000, 10000));
  EXPECT_FLOAT_EQ(unigram(lm, "c").prob, unigram_form(1 + 0.125, 10000));
  EXPECT_TRUE(lm.tables().bigrams.empty());
}

TEST(PhraseModel, FourTokensGiveEveryOrder) {
  multi_arpa_t lm;
  ASSERT_TRUE(lm.create_from_phrases({{"a b c d", 1.0f}}, false));
  EXPECT_EQ(lm.vocab_size(), 7);
  // Totals 4, 3 and 2; each n-gram seen once, count 1 + 1.
  const scored_t a = unigram(lm, "a");
  EXPECT_FLOAT_EQ(a.prob, unigram_form(2, 4));
  EXPECT_EQ(a.order, 1);
  const scored_t ab = after(lm, "", "a", "b");
  EXPECT_FLOAT_EQ(ab.prob, static_cast<float>(std::log10(2.0 / 3.0)));
  EXPECT_EQ(ab.order, 2);
  // 2 / 2 of the trigram total, times 1000: above 0.
  const scored_t abc = after(lm, "a", "b", "c");
  EXPECT_FLOAT_EQ(abc.prob, 3.0f);
  EXPECT_EQ(abc.order, 3);
  EXPECT_GT(abc.prob, 0.0f);
  // No sentence marks around the phrase, no n-gram past its end.
  EXPECT_EQ(after(lm, "", "<s>", "a").order, 1);
  EXPECT_EQ(after(lm, "", "d", "a").order, 1);
}

TEST(PhraseModel, CountsAddUpOverPhrasesAndWeights) {
  multi_arpa_t lm;
  ASSERT_TRUE(lm.create_from_phrases({{"x y", 2.0f}, {"x", 1.0f}}, false));
  // x: (1 + 8) + (1 + 1) = 11 of 3; y: 9 of 3 (the 500 cap is far).
  EXPECT_FLOAT_EQ(unigram(lm, "x").prob, unigram_form(11, 3));
  EXPECT_FLOAT_EQ(unigram(lm, "y").prob, unigram_form(9, 3));
  EXPECT_FLOAT_EQ(after(lm, "", "x", "y").prob, static_cast<float>(std::log10(9.0)));
  // Phrases never join: "y x" is no bigram.
  EXPECT_EQ(after(lm, "", "y", "x").order, 1);
}

TEST(PhraseModel, TelephoneNumberStaysOneToken) {
  multi_arpa_t lm;
  ASSERT_TRUE(lm.create_from_phrases({{"call_+7 999 123-45-67 now!", 1.0f}}, false));
  EXPECT_EQ(lm.vocab_size(), 6);
  EXPECT_TRUE(in_vocabulary(lm, "call"));
  EXPECT_TRUE(in_vocabulary(lm, "+7 999 123-45-67"));
  EXPECT_TRUE(in_vocabulary(lm, "now"));
  EXPECT_EQ(after(lm, "call", "+7 999 123-45-67", "now").order, 3);
}

TEST(PhraseModel, PunctuationOnlyTokensVanish) {
  multi_arpa_t lm;
  ASSERT_TRUE(lm.create_from_phrases({{"a , b - ' \"c\"", 1.0f}}, false));
  EXPECT_EQ(lm.vocab_size(), 6);
  EXPECT_TRUE(in_vocabulary(lm, "c"));
  EXPECT_FLOAT_EQ(unigram(lm, "a").prob, unigram_form(2, 3));
  EXPECT_EQ(after(lm, "", "a", "b").order, 2);
  EXPECT_EQ(after(lm, "a", "b", "c").order, 3);
}

// A phrase token spelling a special word must leave that word's fixed entry
// and every other word's unigram in place.
TEST(PhraseModel, SpecialWordTokensKeepTheUnigramsIndexed) {
  struct case_t {
    std::string special;
    float fixed_prob;
  };
  const case_t cases[] = {{"<s>", 0.0f}, {"</s>", -2.0f}, {"<unk>", -7.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.special);
    multi_arpa_t lm;
    ASSERT_TRUE(lm.create_from_phrases({{c.special + " hello world", 1.0f}, {"again", 1.0f}}, false));
    EXPECT_EQ(lm.vocab_size(), 6);
    EXPECT_FLOAT_EQ(unigram(lm, c.special).prob, c.fixed_prob);
    // Read from the list itself: scoring from the empty context {0, 0}
    // would find the bigram after "<unk>" (id 0) first.
    const auto& unigrams = lm.tables().unigrams;
    ASSERT_EQ(unigrams.size(), 6u);
    for (const char* w : {"hello", "world", "again"}) {
      SCOPED_TRACE(w);
      const auto id = static_cast<size_t>(lm.word_id(w));
      ASSERT_LT(id, unigrams.size());
      EXPECT_EQ(unigrams[id].ids[0], static_cast<int32_t>(id));
      EXPECT_FLOAT_EQ(unigrams[id].prob, unigram_form(2, 4));
    }
    EXPECT_FLOAT_EQ(unigram(lm, "again").prob, unigram_form(2, 4));
    EXPECT_EQ(after(lm, c.special, "hello", "world").order, 3);
  }
}

TEST(PhraseModel, RefusesAModelThatHeldWords) {
  multi_arpa_t lm;
  lm.add_word("before");
  EXPECT_FALSE(lm.create_from_phrases({{"a", 1.0f}}, false));
}

TEST(PhraseModel, NegativeOrMissingWeightsAreRefusedBeforeAnythingIsBuilt) {
  // Below -1 the count 1 + w^3 turns negative; any negative weight is refused.
  for (const float bad : {-2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    for (const bool fixed : {false, true}) {
      multi_arpa_t lm;
      EXPECT_FALSE(lm.create_from_phrases({{"good words", 1.0f}, {"bad words", bad}}, fixed));
      EXPECT_EQ(lm.vocab_size(), 0);
    }
  }
  multi_arpa_t lm;
  ASSERT_TRUE(lm.create_from_phrases({{"zero", 0.0f}}, false));
  EXPECT_EQ(unigram(lm, "zero").prob, unigram_form(1.0, 1.0));
}

// A phrase that is not UTF-8 would put its bytes into result texts.
TEST(PhraseModel, PhrasesThatAreNotUtf8AreRefused) {
  const char* bad[] = {"сем\xd1", "a \xff b", "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                       "\xe2\x82"};
  for (const char* text : bad) {
    for (const bool fixed : {false, true}) {
      multi_arpa_t lm;
      EXPECT_FALSE(lm.create_from_phrases({{"good words", 1.0f}, {text, 1.0f}}, fixed)) << text;
      EXPECT_EQ(lm.vocab_size(), 0) << text;
    }
  }
  // Two-, three- and four-byte characters at the edges of their ranges.
  multi_arpa_t lm;
  EXPECT_TRUE(lm.create_from_phrases({{"семь ё \xc2\x80 \xef\xbf\xbf \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf", 1.0f}}, false));
  EXPECT_EQ(lm.vocab_size(), 3 + 6);
}

// Client phrases of any length are cut by linear matchers.
TEST(PhraseModel, HundredThousandCharacterPhrases) {
  std::string words;
  int repeats = 0;
  while (words.size() < 100000) {
    words += "word +7 999 123-45-67 ";
    ++repeats;
  }
  multi_arpa_t lm;
  ASSERT_TRUE(lm.create_from_phrases({{words, 1.0f}}, false));
  EXPECT_EQ(lm.vocab_size(), 5);
  EXPECT_FLOAT_EQ(unigram(lm, "word").prob, unigram_form(2.0 * repeats, 2.0 * repeats));
  EXPECT_FLOAT_EQ(after(lm, "", "word", "+7 999 123-45-67").prob,
                  static_cast<float>(std::log10(2.0 * repeats / (2.0 * repeats - 1))));

  // One run of digits is one telephone-number token.
  const std::string digits(100000, '0');
  multi_arpa_t run;
  ASSERT_TRUE(run.create_from_phrases({{digits + " tail", 1.0f}}, false));
  EXPECT_EQ(run.vocab_size(), 5);
  EXPECT_TRUE(in_vocabulary(run, digits));
}

}  // namespace
}  // namespace sonaro
