// Greedy longest-match tokenising, identifiers and decoding, in the byte and
// the code-point forms.

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/nlp/vocabulary.h"

namespace tts::nlp {
namespace {

using Triple = std::tuple<unsigned, unsigned, int>;

// Runs the tokenizer, checks that the result carries the input text, and flattens the tokens into
// tuples, which can be compared directly with the tables, as Token declares no equality.
template <typename S>
std::vector<Triple> tokens_of(const Vocabulary<S>& vocabulary, const S& text) {
  const TokenizedText<S> result = vocabulary.tokenize(text);
  EXPECT_EQ(result.text, text);
  std::vector<Triple> out;
  for (const Token& t : result.tokens) out.emplace_back(t.start, t.end, t.id);
  return out;
}

TEST(VocabularyTest, TokenizeTable) {
  struct Case {
    std::vector<std::string> symbols;
    std::string text;
    std::vector<Triple> tokens;
  };
  // In the first row the longest symbol has three characters, so "abc" is tried first and matches
  // as 2; the remaining "ab" matches as 1. In the last row "abca", "abc" and "ab" all fail before
  // "a" is given up as -1, and the search resumes at the next character.
  const Case cases[] = {
      {{"a", "ab", "abc"}, "abcab", {{0, 3, 2}, {3, 5, 1}}},
      {{"ab", "bc"}, "abc", {{0, 2, 0}, {2, 3, -1}}},  // the greedy choice is not revisited
      {{"a"}, "", {}},
      {{"a", "b"}, "a?b", {{0, 1, 0}, {1, 2, -1}, {2, 3, 1}}},
      {{"a"}, "\xc3\xa9", {{0, 1, -1}, {1, 2, -1}}},  // an unknown two-byte letter: two bytes
      {{"\xc3\xa9", "sh"}, "\xc3\xa9sh", {{0, 2, 0}, {2, 4, 1}}},
      {{}, "xy", {{0, 1, -1}, {1, 2, -1}}},
      {{"", "a"}, "ab", {{0, 1, 1}, {1, 2, -1}}},  // an empty symbol never matches
      {{"abcd", "b"}, "abcab", {{0, 1, -1}, {1, 2, 1}, {2, 3, -1}, {3, 4, -1}, {4, 5, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens_of(Vocabulary<std::string>::from_symbols(c.symbols), c.text), c.tokens) << c.text;
  }
}

TEST(VocabularyTest, CodePointForm) {
  // Offsets count code points here: each accented letter takes one position, not two. "..." wins
  // over "." because longer candidates are tried first, and U+2026 is a separate symbol of length
  // one.
  const auto vocabulary = Vocabulary<std::u32string>::from_symbols({U"...", U".", U"!", U"\u2026"});
  EXPECT_EQ(tokens_of(vocabulary, std::u32string(U"\u00e9t\u00e9...\u2026!")),
            (std::vector<Triple>{{0, 1, -1}, {1, 2, -1}, {2, 3, -1}, {3, 6, 0}, {6, 7, 3}, {7, 8, 2}}));
}

TEST(VocabularyTest, IdentifiersAndDecode) {
  // The second "x" replaces identifier 0 with 2, so 0 has no symbol left and decodes to nothing.
  const auto repeated = Vocabulary<std::string>::from_symbols({"x", "y", "x"});
  EXPECT_EQ(tokens_of(repeated, std::string("xy")), (std::vector<Triple>{{0, 1, 2}, {1, 2, 1}}));
  EXPECT_EQ(repeated.decode({0}), "");
  const auto abc = Vocabulary<std::string>::from_symbols({"a", "b", "c"});
  EXPECT_EQ(abc.decode({2, 99, 0}), "ca");
  EXPECT_EQ(abc.decode({}), "");
  // Identifiers given through a map may be sparse or negative.
  const Vocabulary<std::string> from_map({{"sh", 7}, {"a", -3}});
  EXPECT_EQ(from_map.decode({7, -3, 7}), "shash");
  EXPECT_EQ(tokens_of(from_map, std::string("ash")), (std::vector<Triple>{{0, 1, -3}, {1, 3, 7}}));
  // Moved vocabularies keep their symbols and longest length.
  Vocabulary<std::string> moved = std::move(from_map);
  EXPECT_EQ(tokens_of(moved, std::string("sha")), (std::vector<Triple>{{0, 2, 7}, {2, 3, -3}}));
}

}  // namespace
}  // namespace tts::nlp
