// Field-order variants: their order, counts and cap, and the lazy generator's
// agreement with the full list. Expected orders are the lexicographic
// permutations of the parsed indices, written out by hand.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/normalizer/token_parser.h"
#include "kolvar/normalizer/token_variants.h"

namespace tts::normalizer {
namespace {

TokenField parse_one(const std::string& text) {
  std::vector<TokenField> fields = TokenParser(text).parse_tokens();
  EXPECT_EQ(fields.size(), 1u) << text;
  return fields.empty() ? TokenField("") : fields.front();
}

// A group of `n` value fields named fa, fb, ... with values 0, 1, ...
std::string flat_group(const std::string& name, int n) {
  std::string text = name + " {";
  for (int i = 0; i < n; ++i) text += " f" + std::string(1, char('a' + i)) + ": \"" + std::to_string(i) + "\"";
  return text + " }";
}

TEST(TokenVariantsTest, OrdersAndNesting) {
  struct Case { std::string text; std::vector<std::string> variants; };
  const Case cases[] = {
      {R"(g { a: "1" b: "2" c: "3" })",
       {R"(g { a: "1" b: "2" c: "3" })", R"(g { a: "1" c: "3" b: "2" })", R"(g { b: "2" a: "1" c: "3" })",
        R"(g { b: "2" c: "3" a: "1" })", R"(g { c: "3" a: "1" b: "2" })", R"(g { c: "3" b: "2" a: "1" })"}},
      {R"(name: "x")", {R"(name: "x")"}},
      {R"(tokens { name: "x" })", {R"(tokens { name: "x" })"}},
      {"g { }", {"g { }"}},
      // A bare child becomes an empty group, unlike in to_string.
      {R"(g { flag x: "1" })", {R"(g { flag { } x: "1" })", R"(g { x: "1" flag { } })"}},
      // The first child's variants change slowest, then the group order moves on.
      {R"(t { p { a: "1" b: "2" } q { c: "3" d: "4" } })",
       {R"(t { p { a: "1" b: "2" } q { c: "3" d: "4" } })", R"(t { p { a: "1" b: "2" } q { d: "4" c: "3" } })",
        R"(t { p { b: "2" a: "1" } q { c: "3" d: "4" } })", R"(t { p { b: "2" a: "1" } q { d: "4" c: "3" } })",
        R"(t { q { c: "3" d: "4" } p { a: "1" b: "2" } })", R"(t { q { c: "3" d: "4" } p { b: "2" a: "1" } })",
        R"(t { q { d: "4" c: "3" } p { a: "1" b: "2" } })", R"(t { q { d: "4" c: "3" } p { b: "2" a: "1" } })"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permute_token(parse_one(c.text)), c.variants) << c.text;
  }
  EXPECT_EQ(TokenField("flag").to_string(), "");
  EXPECT_EQ(permute_token(TokenField("flag")), std::vector<std::string>{"flag { }"});
}

TEST(TokenVariantsTest, EightFieldsStopAtTheCap) {
  const TokenField group = parse_one(flat_group("g", 8));
  const std::vector<std::string> variants = permute_token(group);
  ASSERT_EQ(variants.size(), 5040u);
  EXPECT_EQ(variants.front(), group.to_string());
  // 5040 = 7!: every order that keeps the first field first, and no other.
  EXPECT_EQ(variants.back(),
            R"(g { fa: "0" fh: "7" fg: "6" ff: "5" fe: "4" fd: "3" fc: "2" fb: "1" })");
  EXPECT_EQ(std::set<std::string>(variants.begin(), variants.end()).size(), variants.size());
  for (const std::string& v : variants) ASSERT_EQ(v.rfind(R"(g { fa: "0" )", 0), 0u) << v;

  // The cap holds for the field in all: nested groups multiply it no further,
  // and the first 5040 of the 2 * 5040 * 2 come in their usual order.
  const TokenField nested = parse_one(R"(t { )" + flat_group("g", 8) + R"( h { a: "1" b: "2" } })");
  const std::vector<std::string> nested_variants = permute_token(nested);
  ASSERT_EQ(nested_variants.size(), 5040u);
  EXPECT_EQ(nested_variants[1], R"(t { )" + flat_group("g", 8) + R"( h { b: "2" a: "1" } })");
  EXPECT_EQ(std::set<std::string>(nested_variants.begin(), nested_variants.end()).size(), 5040u);
}

TEST(TokenVariantsTest, NestedGroupsEndAtTheCapInAll) {
  for (const std::string& text : {"tokens { " + flat_group("p", 7) + " " + flat_group("q", 7) + " }",
                                  "t { u { " + flat_group("p", 4) + " " + flat_group("q", 4) + " } " +
                                      flat_group("r", 3) + " }"}) {
    const TokenField token = parse_one(text);
    TokenVariants variants(token);
    int steps = 0;
    while (steps <= 5040 && variants.next()) ++steps;
    EXPECT_EQ(steps, 5039) << text;
    EXPECT_EQ(variants.current(), token.to_string()) << text;  // back at the first
  }
}

TEST(TokenVariantsTest, SevenFieldGroupsAreWalkedWithoutBuildingThemAll) {
  // 2 * 5040 * 5040 variants in all: only the first few are visited.
  const TokenField token = parse_one("tokens { " + flat_group("p", 7) + " " + flat_group("q", 7) + " }");
  TokenVariants variants(token);
  EXPECT_EQ(variants.current(), token.to_string());
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(variants.next());
  // After all 120 orders that keep q's first two fields, the 121st swaps fb and fc.
  EXPECT_EQ(variants.current(), "tokens { " + flat_group("p", 7) +
                                    R"( q { fa: "0" fc: "2" fb: "1" fd: "3" fe: "4" ff: "5" fg: "6" } })");
}

TEST(TokenVariantsTest, GeneratorEndsAndStartsOver) {
  const TokenField group = parse_one(R"(t { p { a: "1" b: "2" } c: "3" })");
  const std::vector<std::string> all = permute_token(group);
  ASSERT_EQ(all.size(), 4u);
  TokenVariants variants(group);
  std::vector<std::string> walked{variants.current()};
  while (variants.next()) walked.push_back(variants.current());
  EXPECT_EQ(walked, all);
  EXPECT_EQ(variants.current(), all.front());
  EXPECT_TRUE(variants.next());
  EXPECT_EQ(variants.current(), all[1]);
}

}  // namespace
}  // namespace tts::normalizer
