// The legacy extension dictionary: compound combinations against
// tools/sorvik0/make_ext_combinations.py (itertools.product), and its
// settings' errors.
#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/core/tests/refused_setting_values.h"
#include "sorvik0/dict/tests/dict_test_archive.h"
#include "sonaro/lm/lm_ext_settings.h"
#include "sorvik0/lm/lm_ext_dict.h"

namespace sonaro {
namespace {

// Splits at `sep` keeping empty pieces (a part without variants).
std::vector<std::string> split_keep(const std::string& text, char sep) {
  // Starting with one empty piece means "a||b" gives "a", "", "b", but also that empty text gives
  // one empty piece rather than none. Callers that want an empty list test for empty text first.
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == sep) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Each line holds the parts, separated by ';' with variants separated by '|', then a tab and the
// expected combinations, again separated by '|'.
TEST(LegacyLmExtDictTest, CompoundCombinationsMatchTheEnumeration) {
  std::ifstream in(dict_test::data_path("ext_combinations.tsv"));
  ASSERT_TRUE(in.is_open());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    std::vector<std::vector<std::string>> parts;
    for (const std::string& part : split_keep(line.substr(0, tab), ';')) {
      // An empty part must become a list without variants; split_keep alone would give it one
      // empty variant.
      parts.push_back(part.empty() ? std::vector<std::string>{} : split_keep(part, '|'));
    }
    const std::string expected_text = line.substr(tab + 1);
    const std::vector<std::string> expected =
        expected_text.empty() ? std::vector<std::string>{} : split_keep(expected_text, '|');
    // Preset to the wrong answer, so the check below fails if the call does not write the flag.
    bool truncated = true;
    EXPECT_EQ(combine_part_variants(parts, 1024, truncated), expected) << line;
    EXPECT_FALSE(truncated);
    ++cases;
  }
  // Keeps the test from passing on an empty or cut-off data file.
  EXPECT_GE(cases, 40);
}

TEST(LegacyLmExtDictTest, CombinationsStopAtTheLimit) {
  const std::vector<std::vector<std::string>> parts(11, std::vector<std::string>{"a", "b"});  // 2048
  bool truncated = false;
  const auto out = combine_part_variants(parts, 1024, truncated);
  EXPECT_TRUE(truncated);
  ASSERT_EQ(out.size(), 1024u);
  // The first part varies fastest, so the second combination differs from the first only in its
  // first piece. Every piece is followed by a blank, the last one too.
  EXPECT_EQ(out[1], "b a a a a a a a a a a ");
}

// With an empty config, words are split only at '_', '-' and blanks. A split word gets code 1 and
// one joined part with a trailing blank, while its text stays as given; an unsplit word gets code
// 0 and no added blank. The double blank in "x  y" adds no empty piece.
TEST(LegacyLmExtDictTest, WordsWithoutFeaturesStayAndCompoundsSplit) {
  dict_test::pack("ext_plain.zip", {{"x.txt", "x\n"}});
  lm_ext_dict_t ext(config_from("{}"), "ext_plain.zip", "components/base/processors/dec/");
  EXPECT_EQ(ext.target_lang, 1);
  EXPECT_FALSE(ext.num2words);
  EXPECT_FALSE(ext.email_detector);
  const auto out = ext.transform_words({"abc", "ab_cd-ef", "x  y"});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].parts, std::vector<std::string>{"abc"});
  EXPECT_EQ(out[0].code, 0);
  EXPECT_EQ(out[1].text, "ab_cd-ef");
  EXPECT_EQ(out[1].parts, std::vector<std::string>{"ab cd ef "});
  EXPECT_EQ(out[1].code, 1);
  EXPECT_EQ(out[2].parts, std::vector<std::string>{"x y "});
  // The pieces of a compound are cached under their own text.
  EXPECT_EQ(ext.cache.count("ab"), 1u);
}

// The extension's settings for a language, each set to `value`.
std::string ext_refusal(const std::string& key, const std::string& value) {
  // The value goes into the JSON unescaped, so it must not hold a quote or a backslash.
  const auto config = config_from(
      R"({"components":{"b":{"processors":{"dec":{"support_langs":"en_US","en_US":{")" + key + R"(":")" + value +
      "\"}}}}}}");
  try {
    lm_ext_dict_t ext(config, "ext_bad.zip", "components/b/processors/dec/");
  } catch (const std::exception& e) {
    return e.what();
  }
  return "accepted";
}

TEST(LegacyLmExtDictTest, SettingsThatAreNoNumbersAreClearErrors) {
  dict_test::pack("ext_bad.zip", {{"x.txt", "x\n"}});
  const std::string path = "components/b/processors/dec/en_US/";
  EXPECT_EQ(ext_refusal("nthread", "abc"),
            "LM comp extending: " + path + "nthread is not a number: 'abc' (invalid stoi argument)");
  // Every declared key, outside its range, is refused by its path as written.
  for (const numeric_setting_t& setting : kLegacyLmExtSettings) {
    const std::string key(setting.key);
    for (const std::string& value : testing::refused_setting_values(setting)) {
      const std::string refusal = ext_refusal(key, value);
      // Only the first 40 characters of the value are compared, so a message may shorten a long
      // one.
      EXPECT_NE(refusal.find("\"" + path + key + "\": \"" + value.substr(0, 40)), std::string::npos)
          << key << "=" << value << ": " << refusal;
    }
  }
}

}  // namespace
}  // namespace sonaro
