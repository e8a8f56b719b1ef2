/*
 * Checks the set of fixed patterns held by one object: five named fields and a map from language
 * id to word pattern. The kind checks would show two fields swapped, and a sample text then runs
 * through each matcher. The ids are pinned as numbers because the map is keyed by them.
 */
#include "sonaro/text/transforms_regex.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sonaro/text/language_id.h"

namespace {

using kind_t = sonaro::text_pattern_t::kind_t;

TEST(TransformsRegex, FieldsHoldTheirPatterns) {
  const auto regexes = std::make_shared<const sonaro::transforms_regex_t>();
  EXPECT_EQ(regexes->phone.kind(), kind_t::phone);
  EXPECT_EQ(regexes->date.kind(), kind_t::date);
  EXPECT_EQ(regexes->digit.kind(), kind_t::digit);
  EXPECT_EQ(regexes->url.kind(), kind_t::url);
  EXPECT_EQ(regexes->email.kind(), kind_t::email);
  EXPECT_TRUE(regexes->phone.matches("+7 (000) 000-00-00"));
  EXPECT_TRUE(regexes->date.matches("31.12.1999"));
  // The pattern is a single digit, so matches would refuse this two-byte text; contains finds the
  // 1 inside it.
  EXPECT_TRUE(regexes->digit.contains("a1"));
  EXPECT_TRUE(regexes->url.matches("Example.ORG"));
  EXPECT_TRUE(regexes->email.matches("a@b.cd"));
}

TEST(TransformsRegex, WordPatternsByLanguage) {
  const sonaro::transforms_regex_t regexes;
  std::vector<int> ids;
  for (const auto& [id, pattern] : regexes.lang_words) ids.push_back(id);
  // The order is compared too, so iterating lang_words has to give ascending ids.
  EXPECT_EQ(ids, (std::vector<int>{-1, 0, 1, 2}));
  EXPECT_EQ(sonaro::lang_multi, -1);
  EXPECT_EQ(sonaro::lang_undefined, 0);
  EXPECT_EQ(sonaro::lang_ru_ru, 1);
  EXPECT_EQ(sonaro::lang_en_us, 2);

  const auto& ru = regexes.lang_words.at(sonaro::lang_ru_ru);
  EXPECT_TRUE(ru.matches("ёлка-палка"));
  EXPECT_FALSE(ru.matches("ёлка1"));
  const auto& en = regexes.lang_words.at(sonaro::lang_en_us);
  EXPECT_TRUE(en.matches("don't"));
  EXPECT_TRUE(en.matches("wi-fi"));
  // These ids have an entry whose pattern is empty, so at() succeeds and every text is refused.
  for (int id : {sonaro::lang_undefined, sonaro::lang_multi}) {
    const auto& none = regexes.lang_words.at(id);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.matches(""));
    EXPECT_FALSE(none.matches("word"));
  }
}

}  // namespace
