/*
 * Compares the full token list for a given text, where a token is its text and a numeric kind. In
 * these tables kind 0 is text that fits nothing else, 1 a string without its quotes, 2 a number, 3
 * to 8 punctuation, 9 true or false and 10 null. Escapes stay undecoded at this stage.
 */
#include "sonaro/core/json_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonaro {
namespace {

using tokens_t = std::vector<json_token_t>;

// Numbers are collected by character, not checked: 1.2.3 is one token, while the second minus of
// --1 starts a new one. A complete word ends at once, so truex gives true and x, but an
// unrecognised start runs to the next blank and takes punctuation along, as in @x,2].
TEST(JsonTokenizer, TokenTable) {
  const struct {
    const char* text;
    tokens_t tokens;
  } cases[] = {
      {"1e5", {{"1e5", 2}}},
      {"0E-3,", {{"0E-3", 2}, {",", 7}}},
      {"-2.5e+10}", {{"-2.5e+10", 2}, {"}", 4}}},
      {"1ex", {{"1e", 2}, {"x", 0}}},
      {"-1.5", {{"-1.5", 2}}},
      {"--1", {{"-", 2}, {"-1", 2}}},
      {"1.2.3", {{"1.2.3", 2}}},
      {"{}[],:", {{"{", 3}, {"}", 4}, {"[", 5}, {"]", 6}, {",", 7}, {":", 8}}},
      {"true false null", {{"true", 9}, {"false", 9}, {"null", 10}}},
      {"truex", {{"true", 9}, {"x", 0}}},
      {"tru", {{"tru", 0}}},
      {"nul]", {{"nul]", 0}}},
      {"[1,@x,2]", {{"[", 5}, {"1", 2}, {",", 7}, {"@x,2]", 0}}},
      {"'single' \"dq\"", {{"single", 1}, {"dq", 1}}},
      {"\"it's\"", {{"it's", 1}}},
      {"'say \"hi\"'", {{"say \"hi\"", 1}}},
      {"\"a b\r\nc\"", {{"a b\r\nc", 1}}},
      {"\"open", {{"open ", 1}}},  // runs to the end of the text, the appended blank included
      {"", {}},
      {" \r\n ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(json_tokenize(c.text), c.tokens) << c.text;
}

TEST(JsonTokenizer, TouchingAndSpacedPunctuationGiveTheSameTokens) {
  const tokens_t expected = {{"{", 3}, {"a", 1}, {":", 8}, {"1", 2}, {",", 7}, {"b", 1}, {":", 8},
                             {"[", 5}, {"1", 2}, {",", 7}, {"2", 2}, {"]", 6}, {"}", 4}};
  EXPECT_EQ(json_tokenize("{\"a\":1,\"b\":[1,2]}"), expected);
  EXPECT_EQ(json_tokenize(" {\n \"a\" : 1 ,\r\n \"b\" : [ 1 , 2 ] } "), expected);
}

// A quote closes a string only after an even number of backslashes.
TEST(JsonTokenizer, EscapedBackslashBeforeQuoteEndsTheString) {
  // With q\\\"x the three backslashes are one escaped backslash and one escaped quote, so the
  // string goes on to the quote after x. Single-quoted strings follow the same count.
  const struct {
    const char* text;
    tokens_t tokens;
  } cases[] = {
      {R"({"a":"C:\\","b":1})",
       {{"{", 3}, {"a", 1}, {":", 8}, {R"(C:\\)", 1}, {",", 7}, {"b", 1}, {":", 8}, {"1", 2}, {"}", 4}}},
      {R"("C:\\" "x y")", {{R"(C:\\)", 1}, {"x y", 1}}},
      {R"("q\"" 1)", {{R"(q\")", 1}, {"1", 2}}},
      {R"("q\\\"x" 1)", {{R"(q\\\"x)", 1}, {"1", 2}}},
      {R"('it\'s' 'C:\\' 2)", {{R"(it\'s)", 1}, {R"(C:\\)", 1}, {"2", 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(json_tokenize(c.text), c.tokens) << c.text;
}

}  // namespace
}  // namespace sonaro
