// Transcription by grapheme rules, lookups, texts to symbol ids, and the way
// back to letters. The rules below give, with word-end marking, the ids
// SIL 0, UNK 1, A 2, A_E 3, B 4, B_E 5, C 6, C_E 7, <X> 8, <X>_E 9, ZH 10,
// ZH_E 11 (two per rule, in rule order).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dict_test_archive.h"
#include "sonaro/core/exceptions.h"
#include "sorvik0/dict/dict.h"

namespace sonaro {
namespace {

using dict_test::count_containing;
using dict_test::has_line;
using testing::captured_log_t;
using ids_t = dict_t::transcription_t;

// Checks how a dict_t turns words and texts into symbol ids and ids back into letters. A word is
// looked up among the entries first, whatever its case; without an entry the rules spell it letter
// by letter, and the result is stored if the caller asks. text_to_ids does this for a whole text,
// adding separators and counting symbols, while entry_graphemes goes the other way. The last tests
// fill a dictionary from plain words and from candidate spellings, which pass through the same
// rules.
const gr2sym_list_t kRules = {{u'A', "A"}, {u'B', "B"}, {u'C', "C"}, {u'X', "<X>"}, {u'Ж', "ZH"}};

// The flag is needed in two places that must agree: set_gr2sym creates the "_E" twins, and the
// mark_end field makes transcribe ask for them. Marking without twins ends in the "undefined
// symbol" exception.
std::shared_ptr<dict_t> rules_dict(bool mark_end = true) {
  auto dict = std::make_shared<dict_t>();
  EXPECT_TRUE(dict->set_gr2sym(std::make_shared<gr2sym_list_t>(kRules), mark_end));
  dict->mark_end = mark_end;
  return dict;
}

TEST(DictGraphemesToSymbols, TranscriptionTable) {
  struct row_t {
    const char* word;
    bool mark_end;
    ids_t ids;
  };
  // A twin's id is one above its symbol's, so a marked A is 3 instead of 2. In "A B" the blank
  // ends a word and both letters are marked, {3, 5}; in "A-B" only the last letter is, {2, 5}.
  const std::vector<row_t> rows = {
      {"AB", true, {2, 5}},
      {"A B", true, {3, 5}},      // a blank ends a word
      {"A_B", true, {3, 5}},      // so does an underscore
      {"A-B", true, {2, 5}},      // a hyphen is skipped but ends nothing
      {"A.B", true, {2, 5}},
      {"AB.", true, {2, 5}},      // punctuation after the last letter keeps its word end
      {"AB!?", true, {2, 5}},
      {"A, B", true, {3, 5}},     // ... and so does punctuation before a blank
      {"A’B", true, {2, 5}},      // U+2019 and the grave accent are ignored
      {"A`B", true, {2, 5}},
      {"AB’", true, {2, 5}},
      {"AX", true, {2, 8}},       // a "<" symbol takes no "_E" at the word's end
      {"XA", true, {8, 3}},
      {"X A", true, {9, 3}},      // but does before a blank
      {"ЖA", true, {10, 3}},      // rules of letters outside ASCII
      {"AЖ", true, {2, 11}},
      {"AB", false, {2, 4}},
      {"A B.", false, {2, 4}},
      {". -", true, {}},          // nothing but word breaks
      {"", true, {}},
  };
  const auto dict = rules_dict();
  for (const row_t& row : rows) {
    EXPECT_EQ(dict->graphemes_to_symbols(row.word, row.mark_end), row.ids) << row.word << " " << row.mark_end;
  }
}

TEST(DictGraphemesToSymbols, UnknownLetterSkipsTheWord) {
  const auto dict = rules_dict();
  captured_log_t log;
  // A had already been converted when Q failed. The word is dropped whole rather than returned in
  // part.
  EXPECT_TRUE(dict->graphemes_to_symbols("AQ", true).empty());
  EXPECT_TRUE(has_line(log, LOG_DEBUG, "WARNING! DICT: undefined liter: Q. Word is skipped: AQ"));
  EXPECT_TRUE(dict->graphemes_to_symbols("A.-", true).size() == 1);
  EXPECT_EQ(count_containing(log, "undefined liter"), 1);  // word breaks are no letters
}

TEST(DictGraphemesToSymbols, RuleToAnUnknownSymbolIsAModelError) {
  const auto dict = rules_dict(false);  // no "_E" symbols
  captured_log_t log;
  try {
    // The dictionary has no twins but the call asks for marking: A converts, then the last letter
    // needs B_E. A letter without a rule merely skips the word; a rule without its symbol means
    // that the model is inconsistent, so it throws.
    dict->graphemes_to_symbols("AB", true);
    ADD_FAILURE() << "converted";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "DICT: undefined symbol... please check config and model.");
  }
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: undefined symbol: 'B_E' for word: AB"));
  // 0xC3 opens a two-byte sequence that the string ends without completing.
  EXPECT_THROW(dict->graphemes_to_symbols("A\xC3", false), std::range_error);
}

TEST(DictTranscribe, EntriesFirstThenRules) {
  const auto dict = rules_dict();
  // The rules cover none of the letters of "word", so ids found for it can come only from this
  // entry.
  dict->add_entry("word", {{6, 7}, {4}});
  EXPECT_EQ(dict->transcribe("WoRd", false, 0), (ids_t{6, 7}));
  EXPECT_EQ(dict->transcribe("word", false, 1), (ids_t{4}));
  EXPECT_TRUE(dict->transcribe("word", false, 2).empty());
  EXPECT_TRUE(dict->transcribe("word", false, -1).empty());
  // A word without entry is transcribed by rules, upper-cased first, and
  // stored only when asked to.
  EXPECT_EQ(dict->transcribe("ab", false, 0), (ids_t{2, 5}));
  EXPECT_EQ(dict->find_word("AB"), -1);
  EXPECT_EQ(dict->transcribe("ab", true, 0), (ids_t{2, 5}));
  const int index = dict->find_word("AB");
  ASSERT_GE(index, 0);
  // The entry keeps the spelling it was first given, while the index key is upper case.
  EXPECT_EQ(dict->entries[static_cast<std::size_t>(index)].first, "ab");
  EXPECT_EQ(dict->transcribe("AB", true, 0), (ids_t{2, 5}));
  EXPECT_EQ(dict->entries[static_cast<std::size_t>(index)].second.size(), 1u);  // stored once
  EXPECT_TRUE(dict->transcribe("qq", true, 0).empty());
  // A word the rules can't spell is not stored, even when storing is asked for.
  EXPECT_EQ(dict->find_word("QQ"), -1);
}

TEST(DictTranscribe, CaseFoldsCyrillicToTheSameEntry) {
  const auto dict = rules_dict();
  dict->add_entry("жук", {{10}});
  dict->add_entry("ЖУК", {{11}});
  // Both spellings fold to one key, so case folding must reach beyond ASCII. The second call adds
  // a transcription and leaves the first spelling in place.
  ASSERT_EQ(dict->words_count(), 1u);
  EXPECT_EQ(dict->entries[0].first, "жук");
  EXPECT_EQ(dict->entries[0].second, (std::vector<ids_t>{{10}, {11}}));
  EXPECT_EQ(dict->transcribe("Жук", false, 1), (ids_t{11}));
}

TEST(DictTranscribe, SymbolNames) {
  const auto dict = rules_dict();
  // The old content shows that the output is replaced, not appended to.
  std::vector<std::string> names = {"stale"};
  EXPECT_TRUE(dict->transcribe_to_symbols("xa", names, false));
  EXPECT_EQ(names, (std::vector<std::string>{"<X>", "A_E"}));
  EXPECT_FALSE(dict->transcribe_to_symbols("q", names, false));
  EXPECT_TRUE(names.empty());
  // Id 400 lies far past the twelve symbols, so it has no name and the call answers false.
  dict->add_entry("BAD", {{400}});
  EXPECT_FALSE(dict->transcribe_to_symbols("bad", names, false));
}

TEST(DictTextToIds, SeparatorModes) {
  struct row_t {
    int mode;
    const char* text;
    std::vector<int32_t> ids;
  };
  // AB gives 2, 5 and C gives 7; id 0 is the separator. Mode 0 adds none, mode 1 puts one around
  // and between words, mode 2 also between the symbols of a word, and mode 3 only at the two ends
  // of the text. A double blank counts as one gap, and an unknown word becomes the single id 1.
  const std::vector<row_t> rows = {
      {0, "AB  C", {2, 5, 7}},
      {1, "AB  C", {0, 2, 5, 0, 7, 0}},
      {2, "AB  C", {0, 2, 0, 5, 0, 7, 0}},
      {3, "AB  C", {0, 2, 5, 7, 0}},
      {0, "AB Q", {2, 5, 1}},
      {2, "Q", {0, 1, 0}},
      {3, "", {0, 0}},
      {0, "", {}},
      {1, "<tag> A", {0, 3, 0}},  // with word-end marking, "<" words are left out
  };
  for (const row_t& row : rows) {
    const auto dict = rules_dict();
    dict->separator_mode = row.mode;
    // Starts as true, so a text of known words passes only if the call resets the flag.
    bool unknown = true;
    EXPECT_EQ(dict->text_to_ids(row.text, unknown, false), row.ids) << row.mode << " '" << row.text << "'";
    EXPECT_EQ(unknown, std::string(row.text).find('Q') != std::string::npos) << row.text;
  }
}

TEST(DictTextToIds, WithoutWordEndMarksAngleWordsAreTranscribed) {
  auto dict = rules_dict(false);
  bool unknown = false;
  // Without twins the ids are A 2 and B 3. "<" has no rule, so the word "<a>" is kept as UNK
  // instead of being left out.
  EXPECT_EQ(dict->text_to_ids("<a> b", unknown, false), (std::vector<int32_t>{1, 3}));  // UNK, B
  EXPECT_TRUE(unknown);
}

TEST(DictTextToIds, AddsWordsAndCountsSymbols) {
  const auto dict = rules_dict();
  dict->separator_mode = 3;
  bool unknown = false;
  dict->text_to_ids("ab ba ab", unknown, true);
  dict->text_to_ids("q", unknown, true);
  EXPECT_GE(dict->find_word("BA"), 0);
  EXPECT_EQ(dict->find_word("Q"), -1);
  // "ab" gives 2, 5 twice and "ba" gives 4, 3 once; "q" adds one UNK. The last call, which does
  // not add words, leaves the counters alone.
  std::vector<int32_t> expected(12, 0);
  expected[0] = 4;  // two texts, a separator at each end
  expected[1] = 1;
  expected[2] = 2;
  expected[3] = 1;
  expected[4] = 1;
  expected[5] = 2;
  EXPECT_EQ(dict->symbol_counters, expected);
  dict->text_to_ids("ab", unknown, false);
  EXPECT_EQ(dict->symbol_counters, expected);
}

TEST(DictEntryGraphemes, LettersOfTheFirstTranscription) {
  const auto dict = rules_dict();
  // Letters come from the first transcription, so {4} plays no part: 10 is Ж, 2 is A, and the twin
  // 5 leads back to B.
  dict->add_entry("w", {{10, 2, 5}, {4}});
  dict->add_entry("empty", {});
  dict->add_entry("net", {{2, 12}});   // 12 is past the last symbol
  dict->add_entry("neg", {{-3}});
  EXPECT_EQ(dict->entry_graphemes(0), "ЖAB");
  EXPECT_EQ(dict->entry_graphemes(1), "");
  captured_log_t log;
  // One id without a grapheme empties the whole answer, although the 2 before it is valid.
  EXPECT_EQ(dict->entry_graphemes(2), "");
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: symbol id 12 of word 'net' has no grapheme"));
  EXPECT_EQ(dict->entry_graphemes(3), "");
  EXPECT_EQ(dict->entry_graphemes(4), "");
  EXPECT_EQ(dict->entry_graphemes(-1), "");
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: no entry 4 among 4"));
}

TEST(DictWordToGraphemeIds, LabelsOfOneOrSeveralBytes) {
  dict_t dict;
  dict.graphemes = {"<BLK>", "a", "b", "ж", "ё"};
  // The test fills the labels by hand, so each id must equal its label's position in the vector.
  for (std::size_t i = 0; i < dict.graphemes.size(); ++i) dict.grapheme_ids[dict.graphemes[i]] = static_cast<int>(i);
  EXPECT_EQ(dict.word_to_grapheme_ids("ab"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(dict.word_to_grapheme_ids("a-b_'.,!?"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(dict.word_to_grapheme_ids("жaё"), (std::vector<int32_t>{3, 1, 4}));
  captured_log_t log;
  // The letters before the unknown one are dropped too; an empty answer therefore stands for a
  // failure as well as for an empty word.
  EXPECT_TRUE(dict.word_to_grapheme_ids("aщ").empty());
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: undefined graphem 'щ' on word: 'aщ'"));
  EXPECT_TRUE(dict.word_to_grapheme_ids("a;").empty());  // only the listed marks are skipped
  EXPECT_TRUE(dict.word_to_grapheme_ids("").empty());
}

TEST(DictCreateFromWords, BuildsFromRulesOnly) {
  dict_t plain;
  plain.add_entry("keep", {{1}});
  std::vector<std::string> skipped;
  // Without rules the call refuses before touching the entries, so "keep" is still there.
  EXPECT_FALSE(plain.create_from_words({"ab"}, skipped, true));
  EXPECT_EQ(plain.words_count(), 1u);

  const auto dict = rules_dict();
  dict->add_entry("old", {{2}});
  captured_log_t log;
  // The old entries are replaced. "ab" and "Ab" share one entry with one transcription, and "q1"
  // and "zz" have letters without rules, which leaves two words; the sentence marks bring the
  // entries to four.
  ASSERT_TRUE(dict->create_from_words({"ab", "Ab", "q1", "ba", "zz"}, skipped, true));
  EXPECT_EQ(skipped, (std::vector<std::string>{"Q1", "ZZ"}));
  EXPECT_EQ(dict->words_count(), 2u);
  EXPECT_EQ(dict->find_word("OLD"), -1);
  ASSERT_EQ(dict->entries.size(), 4u);
  EXPECT_EQ(dict->entries[0], (dict_t::entry_t{"ab", {{2, 5}}}));
  EXPECT_EQ(dict->entries[2].first, "<s>");
  EXPECT_EQ(dict->entries[3].first, "</s>");
  EXPECT_TRUE(has_line(log, LOG_INFO, "WARNING. Skipped words count: 2: Q1, ZZ,..."));
}

TEST(DictCreateFromWords, LogSampleShowsFiveWords) {
  const auto dict = rules_dict();
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back("q" + std::to_string(i));
  std::vector<std::string> skipped;
  captured_log_t log;
  ASSERT_TRUE(dict->create_from_words(words, skipped, true));
  EXPECT_EQ(skipped.size(), 3000u);
  // The sample follows the order of the request: sorted as text, Q10 would come right after Q1.
  // The `skipped` list still holds all 3000 words.
  EXPECT_TRUE(has_line(log, LOG_INFO, "WARNING. Skipped words count: 3000: Q0, Q1, Q2, Q3, Q4,..."));
}

TEST(DictExtendFromTransforms, CandidateSpellings) {
  const auto dict = rules_dict();
  dict->add_entry("known", {{2}});
  // "known" already has an entry, so its candidate is ignored and it isn't reported as skipped.
  // "w1" keeps the candidates that the rules can spell, "w2" has none of those, and "w3" has no
  // candidates at all.
  const std::vector<word_transform_t> records = {
      {"known", {"ab"}, 0},
      {"w1", {"a b", "q", "ba"}, 1},
      {"w2", {"qq", "zz"}, 1},
      {"w3", {}, 0},
  };
  std::vector<std::string> skipped = {"stale"};
  captured_log_t log;
  dict->extend_from_transforms(records, skipped, true);
  EXPECT_EQ(skipped, (std::vector<std::string>{"W2", "W3"}));
  EXPECT_EQ(dict->entries[0].second.size(), 1u);
  const int w1 = dict->find_word("W1");
  ASSERT_GE(w1, 0);
  // "a b" is spelled A_B: both letters end a word.
  EXPECT_EQ(dict->entries[static_cast<std::size_t>(w1)], (dict_t::entry_t{"w1", {{3, 5}, {4, 3}}}));
  EXPECT_TRUE(has_line(log, LOG_INFO, "Extended from transfroms count: 1: W1,..."));
  EXPECT_TRUE(has_line(log, LOG_INFO, "WARNING. Extending from transform skipped words count: 2: W2, W3,..."));
}

}  // namespace
}  // namespace sonaro
