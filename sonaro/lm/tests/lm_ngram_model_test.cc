// N-gram models read from ARPA text and scored over the whole context x word
// grid, against references computed by tools/lm/make_lm_fixtures.py (Python
// dictionaries over the same ARPA files, the fixed-arpa key collisions
// included).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "support/lm_test_components.h"
#include "support/lm_test_files.h"

namespace sonaro {
namespace {

using lm_test::data_path;
using lm_test::write_bytes;

// Loads ARPA texts into two kinds of n-gram model, one exact (multi) and one whose expected values
// include key collisions (fixed), and compares scores, matched orders and following contexts with
// stored references. A reference row is one context and word with both models' answers;
// probabilities are kept as bit patterns, so the comparison is exact. The later tests write short
// texts to a file, load them through one helper and check what is accepted, refused, thrown or
// logged. Several tests put both models behind their common base, since the parsing rules have to
// hold for both.
struct expected_score_t {
  int c0, c1, w;  // w = -1: sentence end
  int order;
  uint32_t bits, bits16;
  int next0, next1;
  int fixed_order;
  uint32_t fixed_bits;
};

// Reading stops at the first row that does not parse, and a file that cannot be opened gives an
// empty list without any error.
std::vector<expected_score_t> read_scores(const std::string& name) {
  std::ifstream in(data_path(name + ".scores"));
  std::vector<expected_score_t> out;
  expected_score_t e;
  // Stream flags persist, so the number base is switched around the bit patterns; the last
  // std::dec puts it back for the next row's context ids.
  while (in >> e.c0 >> e.c1 >> e.w >> e.order >> std::hex >> e.bits >> e.bits16 >> std::dec >> e.next0 >> e.next1 >>
         e.fixed_order >> std::hex >> e.fixed_bits >> std::dec) {
    out.push_back(e);
  }
  return out;
}

const char* const kModels[] = {"lm_small", "lm_tabs", "lm_crlf"};

// Checks every row of the reference grid; `half` selects the binary16 column.
void expect_multi_grid(const multi_arpa_t& lm, const std::string& name, bool half) {
  const auto rows = read_scores(name);
  // Guards against a missing reference file, with which the loop below would pass without
  // comparing anything.
  ASSERT_GT(rows.size(), 100u);
  int failures = 0;
  for (const auto& e : rows) {
    int order = 0;
    // Starts from values that are no word ids, so a score() that fails to fill in the next context
    // shows up as a mismatch.
    lm_context_t next{-5, -5};
    const lm_context_t ctx{e.c0, e.c1};
    // A negative word marks the sentence end, which has its own call and no following context.
    const float p = e.w < 0 ? lm.end_score(ctx, order) : lm.score(ctx, e.w, next, order);
    const uint32_t want = half ? e.bits16 : e.bits;
    // Bits are compared, not values, so even a difference in the last place counts.
    bool ok = std::bit_cast<uint32_t>(p) == want && order == e.order;
    if (e.w >= 0) ok = ok && next == lm_context_t{e.next0, e.next1};
    // The counter rises for every bad row, but only the first four are printed; otherwise one
    // wrong table would flood the output.
    if (!ok && ++failures < 5) {
      ADD_FAILURE() << name << " ctx {" << e.c0 << "," << e.c1 << "} w " << e.w << ": got " << p << " order " << order
                    << " next {" << next.last << "," << next.prev << "}, want " << std::bit_cast<float>(want)
                    << " order " << e.order;
    }
  }
  EXPECT_EQ(failures, 0);
}

void expect_fixed_grid(const fixed_arpa_t& lm, const std::string& name) {
  int failures = 0;
  for (const auto& e : read_scores(name)) {
    int order = 0;
    lm_context_t next{-5, -5};
    const lm_context_t ctx{e.c0, e.c1};
    const float p = e.w < 0 ? lm.end_score(ctx, order) : lm.score(ctx, e.w, next, order);
    // Uses the fixed columns, which differ from the exact ones wherever a key collision makes this
    // model answer from another record.
    bool ok = std::bit_cast<uint32_t>(p) == e.fixed_bits && order == e.fixed_order;
    // Its records zero-fill what an n-gram does not use: so do its contexts.
    const int c0 = e.c0 == kLmNoWord ? 0 : e.c0;
    // After a match of order 2 or 3 the context is the word and its predecessor; after a unigram
    // the second place is 0. From context {5, x}, word 7 leads to {7, 5} at order 2 and to {7, 0}
    // at order 1.
    if (e.w >= 0) ok = ok && next == (order > 1 ? lm_context_t{e.w, c0} : lm_context_t{e.w, 0});
    if (!ok && ++failures < 5) {
      ADD_FAILURE() << name << " ctx {" << e.c0 << "," << e.c1 << "} w " << e.w << ": got " << p << " order " << order
                    << ", want " << std::bit_cast<float>(e.fixed_bits) << " order " << e.fixed_order;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(MultiArpaText, ScoresMatchReferenceOverWholeGrid) {
  for (const char* name : kModels) {
    SCOPED_TRACE(name);
    multi_arpa_t lm;
    // The small, tab-separated and CR LF texts are each held against their own grid.
    ASSERT_TRUE(lm.load_arpa(data_path(std::string(name) + ".arpa")));
    expect_multi_grid(lm, name, false);
  }
}

// The bound a search may prune word ends with is the best score of each word
// over the whole reference grid: never below a score, and no looser.
TEST(MultiArpaText, ScoreBoundIsTheBestScoreOverEveryContext) {
  for (const char* name : kModels) {
    // The binary forms must give the same bound as the text, so the bound cannot depend on having
    // read the ARPA file.
    for (const std::string kind : {".arpa", ".f32.lm.bin", ".f16.lm.bin"}) {
      SCOPED_TRACE(std::string(name) + kind);
      multi_arpa_t lm;
      if (kind == ".arpa") {
        ASSERT_TRUE(lm.load_arpa(data_path(name + kind)));
      } else {
        ASSERT_TRUE(lm.load_binary(lm_test::open_reader(data_path(name + kind))));
      }
      std::map<int, float> best;
      for (const auto& e : read_scores(name)) {
        // The bound belongs to words; sentence-end rows have no word id to ask it for.
        if (e.w < 0) continue;
        // The 16-bit form scores with rounded values, so its best score has to be taken from the
        // rounded column.
        const float p = std::bit_cast<float>(kind == ".f16.lm.bin" ? e.bits16 : e.bits);
        // emplace leaves an existing entry alone, and only then is the larger of the two values
        // needed.
        auto [it, fresh] = best.emplace(e.w, p);
        if (!fresh) it->second = std::max(it->second, p);
      }
      // Makes sure the grid covers the whole vocabulary, otherwise the loop below would leave some
      // words unchecked.
      ASSERT_EQ(best.size(), static_cast<size_t>(lm.vocab_size()));
      for (const auto& [w, p] : best) EXPECT_EQ(lm.score_bound(w), p) << "word " << w;
      // Ids outside the vocabulary get plus infinity, a bound that never prunes anything.
      const float none = std::numeric_limits<float>::infinity();
      EXPECT_EQ(lm.score_bound(-1), none);
      EXPECT_EQ(lm.score_bound(lm.vocab_size() + 3), none);
    }
  }
  // A model that keeps no bound answers one no score can exceed.
  fixed_arpa_t fixed;
  ASSERT_TRUE(fixed.load_arpa(data_path("lm_small.arpa")));
  EXPECT_EQ(fixed.score_bound(3), std::numeric_limits<float>::infinity());
}

TEST(FixedArpaText, ScoresMatchReferenceOverWholeGrid) {
  for (const char* name : kModels) {
    SCOPED_TRACE(name);
    fixed_arpa_t lm;
    ASSERT_TRUE(lm.load_arpa(data_path(std::string(name) + ".arpa")));
    // The collisions are part of the reference, so a change to this model's hashing or table size
    // shows up here.
    expect_fixed_grid(lm, name);
  }
}

// Scoring is done through const references without any lock, so it must not write to shared state
// inside the models.
TEST(MultiArpaText, SharedModelScoresFromManyThreads) {
  multi_arpa_t multi;
  fixed_arpa_t fixed;
  ASSERT_TRUE(multi.load_arpa(data_path("lm_tabs.arpa")));
  ASSERT_TRUE(fixed.load_arpa(data_path("lm_tabs.arpa")));
  std::vector<std::thread> workers;
  // One counter per thread, so the workers write to no common variable; a vector of int gives each
  // its own memory location.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (const auto& e : read_scores("lm_tabs")) {
        int order = 0;
        lm_context_t next;
        // Odd threads use the fixed model and even ones the multi model. The cast is needed
        // because the two derived types have no common type for the conditional operator.
        const lm_base_t& lm = t % 2 ? static_cast<const lm_base_t&>(fixed) : multi;
        const float p = e.w < 0 ? lm.end_score({e.c0, e.c1}, order) : lm.score({e.c0, e.c1}, e.w, next, order);
        failures[t] += std::bit_cast<uint32_t>(p) != (t % 2 ? e.fixed_bits : e.bits);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(LmVocabulary, UnknownWordsAndIdsOutsideTheVocabulary) {
  multi_arpa_t lm;
  ASSERT_TRUE(lm.load_arpa(data_path("lm_small.arpa")));
  // An unknown word is answered with id 0, the place of <unk>, and not with an error value.
  EXPECT_EQ(lm.word_id("never-seen"), 0);
  EXPECT_EQ(lm.word_id("</s>"), 2);
  EXPECT_EQ(lm.word(-1), "<unk>");
  EXPECT_EQ(lm.word(lm.vocab_size()), "<unk>");
  EXPECT_EQ(lm.word(3), "w00");
  // "w00" has id 3, yet with 0 as the second argument find_word() reports it as not found, and
  // does so with -1 and not with the 0 of word_id().
  EXPECT_EQ(lm.find_word("w00", 0), -1);
  // Adding a word that is already there returns its old id; a new word takes the old vocabulary
  // size as its id, so ids stay without gaps.
  EXPECT_EQ(lm.add_word("w00"), 3);
  const int size = lm.vocab_size();
  EXPECT_EQ(lm.add_word("new"), size);
  EXPECT_EQ(lm.word(size), "new");
  multi_arpa_t empty;
  EXPECT_EQ(empty.word(0), "");  // no vocabulary yet: no crash
}

// Writes an ARPA text and loads it into a new model of type M.
template <typename M>
std::unique_ptr<M> load_text(const std::string& text, bool* ok) {
  // Every call overwrites the same file in the working directory, and the error messages checked
  // below contain its name. If loading throws, ok keeps the caller's value and the model is
  // released.
  write_bytes("case.arpa", text);
  auto lm = std::make_unique<M>();
  *ok = lm->load_arpa("case.arpa");
  return lm;
}

// The counts are not enforced as exact numbers: both texts that use this head list other amounts
// of n-grams and still load.
const std::string kHead = "\\data\\\nngram 1=5\nngram 2=2\n\n";

TEST(LmArpaText, DuplicatedSpecialUnigramKeepsTheListIndexedById) {
  // "<s>" is listed twice; the words after it must keep their own unigrams.
  const std::string text = kHead +
                           "\\1-grams:\n-1.0 <unk>\n-2.0 <s>\n-3.0 </s>\n-0.5 <s>\n-4.0 a\n-5.0 b\n"
                           "\\2-grams:\n-0.25 a b\n\\end\\\n";
  bool ok = false;
  auto lm = load_text<multi_arpa_t>(text, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(lm->vocab_size(), 5);
  int order = 0;
  lm_context_t next;
  // Nothing is listed after <unk>, so this is the plain unigram. Had the second "<s>" taken a
  // place in the list, "a" would be read one record off.
  EXPECT_EQ(lm->score({0, 0}, lm->word_id("a"), next, order), -4.0f);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(lm->score({0, 0}, lm->word_id("b"), next, order), -5.0f);
  EXPECT_EQ(lm->score({lm->word_id("a"), 0}, lm->word_id("b"), next, order), -0.25f);
  EXPECT_EQ(order, 2);
  // The listing twice keeps the lower log-probability, as duplicated n-grams do.
  EXPECT_EQ(lm->score({0, 0}, 1, next, order), -2.0f);
  // Six unigram lines, five records: the repeated one is merged and not appended.
  EXPECT_EQ(lm->tables().unigrams.size(), 5u);
}

TEST(LmArpaText, RefusedTexts) {
  struct case_t {
    const char* what;
    std::string text;
  };
  // Valid by itself; most cases add a single defect around it, so that the refusal can only come
  // from that defect.
  const std::string uni = "\\1-grams:\n-1 <unk>\n-1 <s>\n-1 </s>\n";
  const case_t cases[] = {
      {"order 4 in the counts", "\\data\\\nngram 1=3\nngram 4=1\n\n" + uni + "\\end\\\n"},
      {"order 4 section", "\\data\\\nngram 1=3\n\n" + uni + "\\4-grams:\n-1 <s> <s> <s> <s>\n\\end\\\n"},
      {"no \\data\\", uni + "\\end\\\n"},
      {"specials out of order", "\\data\\\nngram 1=3\n\n\\1-grams:\n-1 <s>\n-1 <unk>\n-1 </s>\n\\end\\\n"},
      {"line without words", "\\data\\\nngram 1=3\n\n" + uni + "-1\n\\end\\\n"},
      {"blanks and no n-gram", "\\data\\\nngram 1=3\n\n   \n"},
      {"trigram line among the unigrams", "\\data\\\nngram 1=3\nngram 3=1\n\n" + uni + "-1 <unk> <s> </s>\n\\end\\\n"},
      {"unigram line among the bigrams",
       "\\data\\\nngram 1=3\nngram 2=1\n\n" + uni + "\\2-grams:\n-1 <s>\n\\end\\\n"},
      {"back-off weight in the highest order",
       "\\data\\\nngram 1=3\nngram 2=1\n\n" + uni + "\\2-grams:\n-1 <s> </s> -0.5\n\\end\\\n"},
      {"header without \"grams:\"", "\\data\\\nngram 1=3\n\n\\1->\n-1 <unk>\n-1 <s>\n-1 </s>\n\\end\\\n"},
      {"header of order 0", "\\data\\\nngram 1=3\n\n\\0-grams:\n" + uni + "\\end\\\n"},
      {"n-gram line before any section", "\\data\\\nngram 1=3\n\n-1 <s> </s>\n" + uni + "\\end\\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as true, so a false afterwards must have been set by the load.
    bool ok = true;
    load_text<multi_arpa_t>(c.text, &ok);
    EXPECT_FALSE(ok);
    load_text<fixed_arpa_t>(c.text, &ok);
    EXPECT_FALSE(ok);
  }
  multi_arpa_t lm;
  EXPECT_FALSE(lm.load_arpa("missing.arpa"));
  bool ignored = false;
  // A log-probability that does not convert is thrown, not returned as false. The flag is never
  // assigned in that case, hence its name.
  EXPECT_THROW(load_text<multi_arpa_t>("\\data\\\nngram 1=3\n\n\\1-grams:\nx <unk>\n", &ignored), std::invalid_argument);
}

TEST(LmArpaText, CountsFollowedDirectlyByTheFirstSectionLoadLikeWithTheEmptyLine) {
  // Without the empty line the section header ends the counts block; it
  // still opens its section, and the model equals the one with the line.
  const std::string counts = "\\data\\\nngram 1=4\nngram 2=1\n";
  const std::string body = "\\1-grams:\n-1 <unk>\n-2 <s> -0.5\n-3 </s>\n-4 a\n\\2-grams:\n-0.25 <s> a\n\\end\\\n";
  bool ok = false;
  // The multi model with the empty line serves as the reference for both kinds of model below.
  const auto with_line = load_text<multi_arpa_t>(counts + "\n" + body, &ok);
  ASSERT_TRUE(ok);
  std::vector<std::unique_ptr<lm_base_t>> models;
  models.push_back(load_text<multi_arpa_t>(counts + body, &ok));
  ASSERT_TRUE(ok);
  models.push_back(load_text<fixed_arpa_t>(counts + body, &ok));
  ASSERT_TRUE(ok);
  for (const auto& lm : models) {
    ASSERT_EQ(lm->vocab_size(), with_line->vocab_size());
    int order = 0;
    lm_context_t next;
    for (int w = 0; w < lm->vocab_size(); ++w) {
      // These scores involve unigrams only, since no bigram starts with <unk>; the one bigram is
      // checked separately.
      EXPECT_EQ(lm->score({0, 0}, w, next, order), with_line->score({0, 0}, w, next, order));
    }
    // The context word is <s>, so the bigram "<s> a" must be found. Were its section lost, the
    // answer would be back-off plus unigram, -0.5 - 4 = -4.5.
    EXPECT_EQ(lm->score({1, 0}, lm->word_id("a"), next, order), -0.25f);
  }
}

// Lines of blanks are passed over and a header's trailing blanks do not
// count, as other ARPA readers take them: the model equals the clean one.
TEST(LmArpaText, BlankLinesAndTrailingBlanksOfHeadersLoadLikeTheCleanText) {
  const std::string clean =
      "\\data\\\nngram 1=4\nngram 2=1\n\n\\1-grams:\n-1 <unk>\n-2 <s> -0.5\n-3 </s>\n-4 a\n\n\\2-grams:\n"
      "-0.25 <s> a\n\n\\end\\\n";
  const std::string padded =
      "\\data\\\nngram 1=4\nngram 2=1\n \t\n\\1-grams: \n-1 <unk>\n  \n-2 <s> -0.5\n-3 </s>\n-4 a\n\t\n"
      "\\2-grams:\t \n-0.25 <s> a\n \n\\end\\ \n";
  bool ok = false;
  const auto reference = load_text<multi_arpa_t>(clean, &ok);
  ASSERT_TRUE(ok);
  std::vector<std::unique_ptr<lm_base_t>> models;
  models.push_back(load_text<multi_arpa_t>(padded, &ok));
  ASSERT_TRUE(ok);
  models.push_back(load_text<fixed_arpa_t>(padded, &ok));
  ASSERT_TRUE(ok);
  for (const auto& lm : models) {
    // Four words: none of the blank lines may have turned into a vocabulary entry.
    ASSERT_EQ(lm->vocab_size(), 4);
    int order = 0;
    lm_context_t next;
    for (int w = 0; w < lm->vocab_size(); ++w) {
      EXPECT_EQ(lm->score({0, 0}, w, next, order), reference->score({0, 0}, w, next, order)) << w;
    }
    EXPECT_EQ(lm->score({1, 0}, lm->word_id("a"), next, order), -0.25f);
  }
}

TEST(LmArpaText, MalformedLinesAreNamedByNumber) {
  struct case_t {
    std::string text;
    const char* error;
  };
  const case_t cases[] = {
      {"\\data\\\nngram 1=3\nngram 3=1\n\n\\1-grams:\n-1 <unk>\n-1 a b c\n",
       "LM: ARPA line 7 holds 3 words in the 1-grams: '-1 a b c'"},
      {"\\data\\\nngram 1=3\n\n\\1->\n-1 <unk>\n", "LM: ARPA line 4 is no section header: '\\1->'"},
      // A 1-gram model's lines carry no back-off weight: two fields after
      // the log-probability are not "two words".
      {"\\data\\\nngram 1=3\n\n\\1-grams:\n-1 <unk> -0.5\n",
       "LM: ARPA line 5 has a back-off weight (or one word too many) in the 1-grams, the highest order, whose lines "
       "have 1 word and no back-off weight: '-1 <unk> -0.5'"},
      {"\\data\\\nngram 1=3\nngram 2=1\n\n\\1-grams:\n-1 <unk>\n\\2-grams:\n-1 <unk> <unk> -0.5\n",
       "LM: ARPA line 8 has a back-off weight (or one word too many) in the 2-grams, the highest order, whose lines "
       "have 2 words and no back-off weight: '-1 <unk> <unk> -0.5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    lm_test::log_recorder_t log;
    bool ok = true;
    // These defects are logged and make the load return false; nothing is thrown, in contrast to
    // the numbers in the next test.
    load_text<fixed_arpa_t>(c.text, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has(LOG_ERROR, c.error));
  }
}

TEST(LmArpaText, NumbersThatDoNotConvertNameFileLineAndText) {
  enum kind_t { invalid, out_of_range };
  struct case_t {
    std::string text;
    kind_t kind;
    const char* error;
  };
  const std::string uni = "\\1-grams:\n-1 <unk>\n";
  // The message quotes the bad field and then the whole line, in which the tab of "1e999" appears
  // as a blank. The last text is built with an explicit length of 20, because the NUL inside it
  // would otherwise end the string after "ngram ".
  const case_t cases[] = {
      {"\\data\\\nngram x=4\n\n" + uni, invalid,
       "LM: ARPA file case.arpa line 2: order 'x' is no number: 'ngram x=4'"},
      {"\\data\\\nngram 1=3\nngram 99999999999=4\n\n" + uni, out_of_range,
       "LM: ARPA file case.arpa line 3: order '99999999999' is out of range: 'ngram 99999999999=4'"},
      {"\\data\\\nngram 1=3\n\n" + uni + "1e999\t<s>\n", out_of_range,
       "LM: ARPA file case.arpa line 6: log-probability '1e999' is out of range: '1e999 <s>'"},
      {"\\data\\\nngram 1=3\n\n" + uni + "\n-1 <s>\nxyz </s>\n", invalid,
       "LM: ARPA file case.arpa line 8: log-probability 'xyz' is no number: 'xyz </s>'"},
      // Control bytes are shown escaped: a NUL would cut the message short.
      {std::string("\\data\\\nngram \0x=3\x1b\n\n", 20) + uni, invalid,
       "LM: ARPA file case.arpa line 2: order '\\x00x' is no number: 'ngram \\x00x=3\\x1B'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Both models must give the same message.
    for (int model = 0; model < 2; ++model) {
      bool ok = true;
      try {
        if (model == 0) {
          load_text<multi_arpa_t>(c.text, &ok);
        } else {
          load_text<fixed_arpa_t>(c.text, &ok);
        }
        // Reached only if the load returned normally, with either result; these texts have to
        // throw.
        ADD_FAILURE() << "loaded";
      } catch (const std::invalid_argument& e) {
        // The kind is checked in each handler, so the wrong exception type fails even when its
        // text is right.
        EXPECT_EQ(c.kind, invalid);
        EXPECT_EQ(std::string(e.what()), c.error);
      } catch (const std::out_of_range& e) {
        EXPECT_EQ(c.kind, out_of_range);
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
  }
}

TEST(LmArpaText, WordsWithoutUnigramTakeIdZero) {
  // "zz" is no unigram: its bigram is stored as "<s> <unk>" and no word is added.
  const std::string text = kHead + "\\1-grams:\n-1.0 <unk>\n-2.0 <s>\n-3.0 </s>\n\\2-grams:\n-0.75 <s> zz\n\\end\\\n";
  bool ok = false;
  auto multi = load_text<multi_arpa_t>(text, &ok);
  ASSERT_TRUE(ok);
  auto fixed = load_text<fixed_arpa_t>(text, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(multi->vocab_size(), 3);
  for (const lm_base_t* lm : {static_cast<const lm_base_t*>(multi.get()), static_cast<const lm_base_t*>(fixed.get())}) {
    int order = 0;
    lm_context_t next;
    // word_id("zz") is 0, so this asks for <unk> after <s> and must find the stored bigram.
    EXPECT_EQ(lm->score({1, 0}, lm->word_id("zz"), next, order), -0.75f);
    // The new context holds the id 0 that was scored and the <s> (1) before it, not a separate id
    // for "zz".
    EXPECT_EQ(next, (lm_context_t{0, 1}));
  }
}

TEST(LmArpaText, MissingUnkLetsSecondAndThirdUnigramsPass) {
  bool ok = false;
  // "x" takes id 0, and <s> and </s> are accepted in second and third place. In RefusedTexts the
  // same check fails because <s> comes first and <unk> second.
  load_text<multi_arpa_t>("\\data\\\nngram 1=3\n\n\\1-grams:\n-1 x\n-1 <s>\n-1 </s>\n\\end\\\n", &ok);
  EXPECT_TRUE(ok);
}

TEST(LmArpaText, CrLfLinesLoadLikeLfLines) {
  const std::string lf = lm_test::read_bytes(data_path("lm_small.arpa"));
  std::string crlf;
  // Only line feeds are replaced, so the two texts differ in nothing but their line ends.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  bool ok_lf = false, ok_crlf = false;
  auto a = load_text<multi_arpa_t>(lf, &ok_lf);
  ASSERT_TRUE(ok_lf);
  ASSERT_TRUE(a->save_binary("lf.lm.bin", 32));
  auto b = load_text<multi_arpa_t>(crlf, &ok_crlf);
  ASSERT_TRUE(ok_crlf);
  ASSERT_TRUE(b->save_binary("crlf.lm.bin", 32));
  // Comparing the saved files byte by byte covers the whole stored model, not just the scores a
  // test would think of asking for.
  EXPECT_EQ(lm_test::read_bytes("lf.lm.bin"), lm_test::read_bytes("crlf.lm.bin"));
}

// "<unk>" in an n-gram's history is a word like any other: it must not
// match a context position that holds no word. Worked by hand from the text.
const std::string kUnkHistory =
    "\\data\\\nngram 1=6\nngram 2=1\nngram 3=1\n\n\\1-grams:\n-1.0 <unk>\n-99 <s>\n-1.0 </s>\n-0.5 a\n-1.5 b\n"
    "-0.7 c\n\n\\2-grams:\n-0.15 <unk> b\n\n\\3-grams:\n-2.5 <unk> a b\n\n\\end\\\n";

// <unk> has id 0, so an empty position stored as 0 would look the same as a real <unk> in the
// history. kLmNoWord keeps the two apart, and this must survive both binary formats.
TEST(MultiArpa, UnkInTheHistoryNeverMatchesAnEmptyPosition) {
  bool ok = false;
  auto text = load_text<multi_arpa_t>(kUnkHistory, &ok);
  ASSERT_TRUE(ok);
  std::vector<std::unique_ptr<multi_arpa_t>> forms;
  for (const int format : {32, 16}) {
    const std::string file = "unk" + std::to_string(format) + ".lm.bin";
    ASSERT_TRUE(text->save_binary(file, format));
    forms.push_back(std::make_unique<multi_arpa_t>());
    ASSERT_TRUE(forms.back()->load_binary(lm_test::open_reader(file)));
  }
  // Moved only now, since the loop above still saves from it.
  forms.push_back(std::move(text));
  for (const auto& lm : forms) {
    const int a = lm->word_id("a"), b = lm->word_id("b"), c = lm->word_id("c");
    // "c a b" after "<s>": three unigrams, -0.7 - 0.5 - 1.5.
    lm_context_t context = kLmStartContext, next;
    int order = 0;
    float sum = 0.0f;
    // Matching an empty position as <unk> would find the trigram "<unk> a b" for the last word and
    // give -2.5 at order 3, where the unigram -1.5 is right.
    for (const int w : {c, a, b}) {
      sum += lm->score(context, w, next, order);
      EXPECT_EQ(order, 1);
      context = next;
    }
    // The tolerance leaves room for the rounding of the 16-bit form.
    EXPECT_NEAR(sum, -2.7f, 2e-3f);
    // After a unigram match only the word itself is kept, and the second place is marked empty.
    EXPECT_EQ(context, (lm_context_t{b, kLmNoWord}));
    struct case_t {
      lm_context_t context;
      float prob;
      int order;
    };
    const case_t cases[] = {
        {kLmEmptyContext, -1.5f, 1},  // the look-ahead's score of "b"
        {{0, kLmNoWord}, -0.15f, 2},  // after "<unk>"
        {{a, 0}, -2.5f, 3},           // after "<unk> a"
        {{a, kLmNoWord}, -1.5f, 1},
    };
    for (const auto& k : cases) {
      // The last two cases differ only in the second position: a real <unk> there completes the
      // trigram, an empty place falls back to the unigram of "b".
      EXPECT_NEAR(lm->score(k.context, b, next, order), k.prob, 2e-3f) << k.context.last << " " << k.context.prev;
      EXPECT_EQ(order, k.order);
    }
    // Compared exactly even for the 16-bit form, because -1.0 has an exact binary16 value.
    EXPECT_EQ(lm->end_score(kLmEmptyContext, order), -1.0f);
  }
}

TEST(FixedArpa, EmptyModelScoresWithoutRecords) {
  // The sizes fit 1.33 slots per entry, rounded down: 10 gives 13 and 1000 gives 1330. The fixed
  // table has at least one slot, and the multi table gives 100 where the rule alone would give 13.
  EXPECT_EQ(fixed_arpa_t::table_hash_size(0), 1u);
  EXPECT_EQ(fixed_arpa_t::table_hash_size(10), 13u);
  EXPECT_EQ(multi_arpa_t::table_hash_size(10), 100u);
  EXPECT_EQ(multi_arpa_t::table_hash_size(1000), 1330u);
  fixed_arpa_t lm;
  int order = 0;
  lm_context_t next;
  // Without any load a word scores 0 at order 1, while the sentence end is impossible at minus
  // infinity.
  EXPECT_EQ(lm.score({1, 0}, 5, next, order), 0.0f);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(lm.end_score({1, 0}, order), -std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace sonaro
