// Language tags, upper-casing and punctuation stripping.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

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

// One set of identifiers serves the tags and every table keyed by language.
TEST(TextLang, NamesAndIds) {
  static_assert(lang_multi == -1 && lang_undefined == 0 && lang_ru_ru == 1 && lang_en_us == 2);
  EXPECT_EQ(lang_name(lang_multi), "MULTI");
  EXPECT_EQ(lang_name(lang_undefined), "UNDEFINED");
  EXPECT_EQ(lang_name(lang_ru_ru), "ru_RU");
  EXPECT_EQ(lang_name(lang_en_us), "en_US");
  EXPECT_EQ(lang_name(7), "UNDEFINED");
  const std::pair<const char*, int32_t> names[] = {{"MULTI", lang_multi},      {"ru_RU", lang_ru_ru},
                                                   {"en_US", lang_en_us},      {"ru_ru", lang_undefined},
                                                   {" ru_RU", lang_undefined}, {"UNDEFINED", lang_undefined}};
  for (const auto& [text, id] : names) {
    int32_t got = 99;
    lang_from_name(text, got);
    EXPECT_EQ(got, id) << text;
  }
}

// Caches and variant lists keep records by value: a copy, an assigned record
// and a moved-to one each own text, parts and code, whatever later happens
// to the original or to the word it was made from.
TEST(TextWordTransform, CopiesAsAValue) {
  static_assert(std::is_nothrow_move_constructible_v<word_transform_t>, "vectors of records must move them");
  std::string word = "5";
  word_transform_t a{.text = word, .parts = {"five", "пять"}, .code = -1};  // the record's field order
  word_transform_t copied = a;
  word_transform_t assigned{.text = "x", .parts = {}, .code = 3};
  assigned = a;
  word_transform_t moved_from = a;
  const word_transform_t moved = std::move(moved_from);
  word = "6";
  a.parts[0] = "fifty";
  a.parts.pop_back();
  a.code = 1;
  const word_transform_t* kept[] = {&copied, &assigned, &moved};
  for (const word_transform_t* r : kept) {
    EXPECT_EQ(r->text, "5");
    EXPECT_EQ(r->parts, (std::vector<std::string>{"five", "пять"}));
    EXPECT_EQ(r->code, -1);
  }
}

}  // namespace
}  // namespace sonaro
