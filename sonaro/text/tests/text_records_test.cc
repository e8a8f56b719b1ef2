// Language tags, upper-casing and punctuation stripping.
#include <gtest/gtest.h>

#include <string>

#include "sonaro/text/text_lang.h"
#include "sonaro/text/text_strip_punctuation.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/text/text_word_transform.h"

namespace sonaro {
namespace {

TEST(TextUtf8Upper, CyrillicAndLatin) {
  struct case_t {
    std::string in, out;
  };
  const case_t cases[] = {
      {"ёж", "ЁЖ"},
      {"Ё", "Ё"},
      {"abc", "ABC"},
      {"ABC", "ABC"},
      {"абвгдежзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"Привет, мир! z", "ПРИВЕТ, МИР! Z"},
      {"éa", "éA"},  // other two-byte letters stay
      {"a", "A"},
      {"", ""},
      {"xё", "XЁ"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    utf8_to_upper(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(TextStripPunctuation, TrailingOrEverywhere) {
  struct case_t {
    std::string in;
    bool trailing_only;
    std::string out;
  };
  const case_t cases[] = {
      {"кот.", true, "кот"}, {"a,b.", false, "ab"}, {"a,b.", true, "a,b"},
      {"\"hi\"!?", true, "\"hi"}, {"...", true, ""}, {"don't`", false, "dont"}, {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    strip_punctuation(s, c.trailing_only);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(TextLang, NamesAndIds) {
  EXPECT_EQ(lang_name(-1), "MULTI");
  EXPECT_EQ(lang_name(0), "UNDEFINED");
  EXPECT_EQ(lang_name(1), "ru_RU");
  EXPECT_EQ(lang_name(2), "en_US");
  EXPECT_EQ(lang_name(7), "UNDEFINED");
  const std::pair<const char*, int32_t> names[] = {{"MULTI", -1}, {"ru_RU", 1}, {"en_US", 2},
                                                   {"ru_ru", 0}, {" ru_RU", 0}, {"UNDEFINED", 0}};
  for (const auto& [text, id] : names) {
    int32_t got = 99;
    lang_from_name(text, got);
    EXPECT_EQ(got, id) << text;
  }
}

TEST(TextWordTransform, CopiesAsAValue) {
  word_transform_t a{"5", {"five", "пять"}, -1};
  word_transform_t b = a;
  a.parts.clear();
  EXPECT_EQ(b.text, "5");
  EXPECT_EQ(b.parts.size(), 2u);
  EXPECT_EQ(b.code, -1);
}

}  // namespace
}  // namespace sonaro
