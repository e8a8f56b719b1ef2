// The tagged-text parser on well-formed, spacing-variant and malformed texts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/normalizer/token_parser.h"

namespace tts::normalizer {
namespace {

// A compact picture of a parsed tree: index, kind letter (b bare, v value,
// g group), name, and the value or children.
std::string picture_of(const std::vector<TokenField>& fields);

std::string picture_of(const TokenField& field) {
  std::string out = std::to_string(field.index) + ":";
  switch (field.kind) {
    case TokenField::kBare:
      return out + "b:" + field.name;
    case TokenField::kValue:
      return out + "v:" + field.name + "=<" + field.value + ">";
    default:
      return out + "g:" + field.name + "[" + picture_of(field.children) + "]";
  }
}

std::string picture_of(const std::vector<TokenField>& fields) {
  std::string out;
  for (const TokenField& field : fields) out += (out.empty() ? "" : " ") + picture_of(field);
  return out;
}

TEST(TokenParserTest, ParsesFieldTrees) {
  struct Case { std::string text, picture; };
  const Case cases[] = {
      {"", ""},
      {"    ", ""},
      {R"(tokens { name: "a" } tokens { name: "b" })", "0:g:tokens[0:v:name=<a>] 1:g:tokens[0:v:name=<b>]"},
      {R"(tokens {name: "x"})", "0:g:tokens[0:v:name=<x>]"},
      {R"(tokens { cardinal { integer: "23" } })", "0:g:tokens[0:g:cardinal[0:v:integer=<23>]]"},
      {R"(tokens { date { day: "1" month: "2" } name: "y" })",
       "0:g:tokens[0:g:date[0:v:day=<1> 1:v:month=<2>] 1:v:name=<y>]"},
      {R"(tokens { name: "" })", "0:g:tokens[0:v:name=<>]"},
      {R"(tokens { name: "a { b" })", "0:g:tokens[0:v:name=<a { b>]"},
      {R"(tokens { name   :   "a" })", "0:g:tokens[0:v:name=<a>]"},
      {R"(my_name: "v")", "0:v:my_name=<v>"},
      {"abc1", "0:b:abc"},
      {"tokens", ""},
      {"a b c ", "0:b:a 1:b:b 2:b:c"},
      {"a b c", "0:b:a 1:b:b"},
      {"tokens { flag preserve_order }", "0:g:tokens[0:b:flag 1:b:preserve_order]"},
      // An unterminated value takes the text's last character.
      {R"(name: "abc)", "0:v:name=<abc>"},
      // The closing brace is stepped over unchecked, so the stray ")" ends the group.
      {R"(tokens { name: "a" ) tokens { name: "b" })", "0:g:tokens[0:v:name=<a>] 1:g:tokens[0:v:name=<b>]"},
      {"9tokens { }", ""},
      {"tokens { } x ", "0:g:tokens[] 1:b:x"},
      {"\ttokens", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture_of(TokenParser(c.text).parse_tokens()), c.picture) << c.text;
  }
}

TEST(TokenParserTest, SerialisesInParsedOrder) {
  struct Case { std::string text, serialised; };
  const Case cases[] = {
      {R"(tokens {cardinal {integer: "23"}})", R"(tokens { cardinal { integer: "23" } })"},
      {R"(tokens { b: "2" a: "1" })", R"(tokens { b: "2" a: "1" })"},
      // A bare field serialises to nothing, leaving its blank behind.
      {R"(tokens { flag x: "1" })", R"(tokens {  x: "1" })"},
  };
  for (const Case& c : cases) {
    const std::vector<TokenField> fields = TokenParser(c.text).parse_tokens();
    ASSERT_EQ(fields.size(), 1u) << c.text;
    EXPECT_EQ(fields.front().to_string(), c.serialised) << c.text;
  }
}

}  // namespace
}  // namespace tts::normalizer
