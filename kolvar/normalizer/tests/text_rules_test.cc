// The fixed rewrites before tagging and after verbalising.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kolvar/normalizer/text_rules.h"

namespace tts::normalizer {
namespace {

TEST(TextRulesTest, WorkedExamples) {
  struct Case { std::string text, expected; };
  const Case post[] = {
      {"a , b", "a, b"},
      {"( x )", "(x)"},
      {"« x »", "«x»"},
      {R"(said " hi ")", R"(said "hi")"},
      {"   ", ""},
      {" \t a b \r\n", "a b"},
      {"a    b", "a b"},
      {"\xE2\x80\x9C" "q" "\xE2\x80\x9C", R"("q")"},
      // The second byte of Ы is that of «, and ° shares »'s first byte: neither is a bracket.
      {"Ы x", "Ы x"},
      {"x °", "x °"},
      {"a \xC2\xA0" "b", "a \xC2\xA0" "b"},
      // Quotes pair from the left; a pair whose text ends in white space stays as it is.
      {R"(" a " " b ")", R"("a" "b")"},
      {"\"\t\t\" x\"", "\"\t\t\"x\""},
      {R"(" ")", R"(" ")"},
      {R"("")", R"("")"},
      {R"(a " b)", R"(a " b)"},
      {"x ) .", "x)."},
      {"( ( x", "((x"},
      {"{ x } < y >", "{x} <y>"},
      {"it ' s", "it' s"},
  };
  for (const Case& c : post) EXPECT_EQ(postprocess_text(c.text), c.expected) << c.text;

  const Case pre[] = {
      {"a|b", "ab"},
      {"a | b", "a b"},
      {"a    b", "a b"},
      {"a\t\tb", "a\t\tb"},
      {R"(say "x")", "say \xE2\x80\x9Cx\xE2\x80\x9C"},
      {"", ""},
  };
  for (const Case& c : pre) EXPECT_EQ(preprocess_text(c.text), c.expected) << c.text;
}

// Cases from tools/kolvar/make_normalizer_text_cases.py (Python's engine).
TEST(TextRulesTest, AgreeWithReferenceEngine) {
  std::ifstream file(SONARO_TEST_DATA_DIR "/text_rules_cases.json");
  ASSERT_TRUE(file) << "text_rules_cases.json";
  const nlohmann::json cases = nlohmann::json::parse(file);
  ASSERT_GE(cases.size(), 100u);
  for (const nlohmann::json& c : cases) {
    const std::string text = c.at(0);
    EXPECT_EQ(preprocess_text(text), c.at(1).get<std::string>()) << text;
    EXPECT_EQ(postprocess_text(text), c.at(2).get<std::string>()) << text;
  }
}

TEST(TextRulesTest, LongInputs) {
  const std::string letters(100000, 'a');
  EXPECT_EQ(postprocess_text("\" " + letters + " \""), "\"" + letters + "\"");
  EXPECT_EQ(postprocess_text("say \"" + letters), "say \"" + letters);

  std::string text, expected;
  while (text.size() < 100000) {
    text += R"(a , ( b ) « c » " d " )";
    expected += R"(a, (b) «c» "d" )";
  }
  expected.pop_back();
  EXPECT_EQ(postprocess_text(text), expected);

  std::string raw, prepared;
  while (raw.size() < 100000) {
    raw += R"(a | "b"  )";
    prepared += "a \xE2\x80\x9C" "b\xE2\x80\x9C ";
  }
  EXPECT_EQ(preprocess_text(raw), prepared);
}

}  // namespace
}  // namespace tts::normalizer
