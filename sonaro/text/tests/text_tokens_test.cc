/*
 * Checks two token helpers against literal tables: one compacts a range in the manner of
 * std::remove, the other cuts a text at blanks. Compaction returns a new logical end and cannot
 * shrink the vector, so the caller erases the tail itself.
 */
#include "sonaro/text/text_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tokens_t = std::vector<std::string>;

TEST(TextTokens, RemoveDashApostropheTokens) {
  struct case_t {
    tokens_t tokens;
    tokens_t kept;
  };
  const case_t cases[] = {
      {{"a", "-", "", "'", "b"}, {"a", "b"}},
      {{"-", "'", ""}, {}},
      {{}, {}},
      {{"--", "a-b", "''", "don't", " "}, {"--", "a-b", "''", "don't", " "}},  // only the exact texts go
      {{"c", "b", "-", "a"}, {"c", "b", "a"}},                                  // order is kept
  };
  for (const case_t& c : cases) {
    tokens_t tokens = c.tokens;
    tokens.erase(sonaro::remove_dash_apostrophe_tokens(tokens.begin(), tokens.end()), tokens.end());
    EXPECT_EQ(tokens, c.kept);
  }
}

TEST(TextTokens, RemoveWithinPartOfARange) {
  tokens_t tokens = {"-", "a", "-", "b", "-"};
  const auto end = sonaro::remove_dash_apostrophe_tokens(tokens.begin() + 1, tokens.begin() + 4);
  // Of a, -, b at indexes 1 to 3, the two kept tokens end up at 1 and 2, so the new end is 3.
  // tokens[3] lies past it and is left unchecked.
  EXPECT_EQ(end - tokens.begin(), 3);
  EXPECT_EQ(tokens[0], "-");
  EXPECT_EQ(tokens[1], "a");
  EXPECT_EQ(tokens[2], "b");
  EXPECT_EQ(tokens[4], "-");  // outside the range, untouched
}

TEST(TextTokens, SplitBySpaces) {
  struct case_t {
    std::string text;
    tokens_t tokens;
  };
  const case_t cases[] = {
      {"  a  b ", {"a", "b"}},
      {"a\tb c", {"a\tb", "c"}},  // only the blank separates
      {"", {}},
      {"   ", {}},
      {"привет, мир", {"привет,", "мир"}},
      {"\n x\r", {"\n", "x\r"}},
  };
  for (const case_t& c : cases) {
    // The stale entry shows that the output is replaced, not appended to.
    tokens_t out = {"stale"};
    sonaro::split_by_spaces(c.text, out);
    EXPECT_EQ(out, c.tokens) << "«" << c.text << "»";
  }
}

}  // namespace
