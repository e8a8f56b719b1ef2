// The legacy sentence formatting of decoder hypotheses: the split modes by
// their texts, and the formatting of words, marks and capitals per mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonaro/decoding/sentence_format.h"

namespace sonaro {
namespace {

TEST(LegacySplitMode, ByText) {
  const struct {
    const char* text;
    int mode;
  } table[] = {{"NO_SPLIT", 0}, {"VAD", 1}, {"", 2}, {"SENTENCE", 2}, {"vad", 2}, {"NO_SPLIT ", 2}};
  for (const auto& r : table) EXPECT_EQ(split_mode_of(r.text), r.mode) << '"' << r.text << '"';
}

struct word_in_t {
  const char* text;
  bool segment_end;
};

rec_hypo_t hypothesis(const std::vector<word_in_t>& words) {
  rec_hypo_t h;
  h.text = "left by the decoder";
  for (const auto& w : words) {
    rec_word_t rw;
    rw.word = w.text;
    rw.segment_end = w.segment_end;
    h.words.push_back(rw);
  }
  return h;
}

std::vector<std::string> texts(const rec_hypo_t& h) {
  std::vector<std::string> out;
  for (const auto& w : h.words) out.push_back(w.word);
  return out;
}

TEST(LegacySentenceFormat, Table) {
  using words_t = std::vector<std::string>;
  const std::vector<word_in_t> hello = {{"hello.", false}, {"world!", true}};
  const std::vector<word_in_t> three = {{"one", false}, {"two?", true}, {"three", true}};
  const struct {
    std::vector<word_in_t> in;
    int mode;
    bool final;
    words_t words;
    const char* text;
  } table[] = {
      {hello, 0, false, {"hello", "world"}, "hello world"},
      {hello, 0, true, {"hello", "world"}, "hello world"},
      {hello, 1, false, {"Hello", "world"}, "Hello world"},
      {hello, 1, true, {"Hello", "world!"}, "Hello world!"},
      {hello, 2, false, {"Hello", "world!"}, "Hello world!"},
      {hello, 2, true, {"Hello", "world!"}, "Hello world!"},
      // A segment end inside the hypothesis closes its sentence with the
      // word's own mark and capitalises the next word.
      {three, 2, false, {"One", "two?", "Three."}, "One two? Three."},
      {three, 1, true, {"One", "two", "three."}, "One two three."},
      // Missing marks are '.'; only the last word's mark ends a final VAD result.
      {{{"a", false}, {"b!", false}}, 1, true, {"a", "b!"}, "a b!"},
      {{{"xy", true}}, 1, true, {"Xy."}, "Xy."},
      {{{"", true}}, 2, false, {"."}, "."},
      {{}, 1, true, {}, ""},
      {{}, 2, false, {}, ""},
  };
  for (size_t i = 0; i < std::size(table); ++i) {
    std::vector<rec_hypo_t> hs = {hypothesis(table[i].in)};
    format_sentences(hs, table[i].mode, table[i].final);
    EXPECT_EQ(texts(hs[0]), table[i].words) << "row " << i;
    EXPECT_EQ(hs[0].text, table[i].text) << "row " << i;
  }
}

TEST(LegacySentenceFormat, CapitalFirstLetters) {
  const struct {
    const char* in;
    const char* out;
  } table[] = {
      {"a", "a"},                                  // one byte: left as it is
      {"ab", "Ab"},
      {"\xD1\x91\xD0\xB6", "\xD0\x81\xD0\xB6"},    // ёж -> Ёж
      {"\xD1\x8F\xD0\xB1", "\xD0\xAF\xD0\xB1"},    // яб -> Яб
      {"\xD0\xB0\xD0\xB1", "\xD0\x90\xD0\xB1"},    // аб -> Аб
      {"\xD0\xBF\xD1\x8C", "\xD0\x9F\xD1\x8C"},    // пь -> Пь
      {"\xD1\x80\xD1\x8B", "\xD0\xA0\xD1\x8B"},    // ры -> Ры
      {"\xD0\x81\xD0\xB6", "\xD0\x81\xD0\xB6"},    // already capital
      {"\xD1\x96\xD0\xB0", "\xD1\x96\xD0\xB0"},    // another Cyrillic small letter stays
      {"\xD1\x90x", "\xD1\x90x"},
      {"1st", "1st"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // other two-byte letters stay
  };
  for (const auto& r : table) {
    std::vector<rec_hypo_t> hs = {hypothesis({{r.in, false}})};
    format_sentences(hs, 1, false);
    EXPECT_EQ(hs[0].words[0].word, r.out) << r.in;
  }
  // яблоко -> Яблоко, whole.
  std::vector<rec_hypo_t> hs = {
      hypothesis({{"\xD1\x8F\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE", false}})};
  format_sentences(hs, 2, false);
  EXPECT_EQ(hs[0].text, "\xD0\xAF\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE");
}

TEST(LegacySentenceFormat, EveryHypothesisIsFormatted) {
  std::vector<rec_hypo_t> hs = {hypothesis({{"one.", true}}), hypothesis({{"two", true}})};
  format_sentences(hs, 2, false);
  EXPECT_EQ(hs[0].text, "One.");
  EXPECT_EQ(hs[1].text, "Two.");
}

}  // namespace
}  // namespace sonaro
