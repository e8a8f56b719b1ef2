#include "sonaro/text/num_to_ru_transformer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/text/language_id.h"
#include "sonaro/text/num2words.h"
#include "sonaro/text/tests/text_dict_fixture.h"

namespace sonaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs of blanks as one, none at the ends.
std::string squeeze(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<std::string> parts_of(const num_to_ru_transformer_t& t, const std::string& text) {
  const word_transform_t r = t.transform(text);
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(r.code, 1);
  return r.parts;
}

TEST(NumToRu, FactoryByLanguage) {
  const auto dict = load_dict("num2words_ru.json");
  const auto t = make_num2words_transformer(lang_ru_ru, shared_regexes(), dict);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind(), 1);
  EXPECT_EQ(t->mode(), 0);
  EXPECT_THAT(t->transform("21").parts, ElementsAre("ДВАДЦАТЬ ОДИН  "));
  const struct {
    int32_t language;
    const char* message;
  } refused[] = {{lang_en_us, "en_US num2words processor is not implemented"},
                 {lang_undefined, "Check language parameters"},
                 {lang_multi, "Check language parameters"},
                 {7, "Check language parameters"}};
  for (const auto& c : refused) {
    try {
      make_num2words_transformer(c.language, shared_regexes(), dict);
      ADD_FAILURE() << c.language;
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Every blank counts: order 0's names are empty, so each spelled number
// ends in two blanks and an empty group leaves one more.
TEST(NumToRu, IntegerEdgesWithExactBlanks) {
  const auto t = ru_transformer("num2words_ru.json");
  const struct {
    const char* text;
    const char* part;
  } cases[] = {
      {"0", "НОЛЬ "},
      {"1", "ОДИН  "},
      {"21", "ДВАДЦАТЬ ОДИН  "},
      {"1000", "ОДНА ТЫСЯЧА   "},
      {"2002", "ДВЕ ТЫСЯЧИ ДВА  "},
      {"1000005", "ОДИН МИЛЛИОН  ПЯТЬ  "},
      {"-5", "МИНУС ПЯТЬ  "},
      {"5-", "МИНУС ПЯТЬ  "},
      {"+5", "ПЛЮС ПЯТЬ  "},
      {"5%", "ПЯТЬ   ПРОЦЕНТОВ"},
      {"%5", "ПЯТЬ   ПРОЦЕНТОВ"},
      {"5€", "ПЯТЬ   ЕВРО"},  // a three-byte symbol, taken whole
      {"007", "СЕМЬ  "},
      {"2147483647", "ДВА МИЛЛИАРДА СТО СОРОК СЕМЬ МИЛЛИОНОВ ЧЕТЫРЕСТА ВОСЕМЬДЕСЯТ ТРИ ТЫСЯЧИ ШЕСТЬСОТ СОРОК СЕМЬ  "},
      {"-2147483647", "МИНУС ДВА МИЛЛИАРДА СТО СОРОК СЕМЬ МИЛЛИОНОВ ЧЕТЫРЕСТА ВОСЕМЬДЕСЯТ ТРИ ТЫСЯЧИ ШЕСТЬСОТ СОРОК СЕМЬ  "},
      {"-2147483648", "МИНУС ДВА МИЛЛИАРДА СТО СОРОК СЕМЬ МИЛЛИОНОВ ЧЕТЫРЕСТА ВОСЕМЬДЕСЯТ ТРИ ТЫСЯЧИ ШЕСТЬСОТ СОРОК ВОСЕМЬ  "},
      // Beyond 32 bits: digit by digit, the last blank dropped.
      {"2147483648", "ДВА  ОДИН  ЧЕТЫРЕ  СЕМЬ  ЧЕТЫРЕ  ВОСЕМЬ  ТРИ  ШЕСТЬ  ЧЕТЫРЕ  ВОСЕМЬ "},
      {"-2147483649", "МИНУС ДВА  ОДИН  ЧЕТЫРЕ  СЕМЬ  ЧЕТЫРЕ  ВОСЕМЬ  ТРИ  ШЕСТЬ  ЧЕТЫРЕ  ДЕВЯТЬ "},
      {"100000000000", "ОДИН  НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ НОЛЬ"},
  };
  for (const auto& c : cases) EXPECT_THAT(parts_of(t, c.text), ElementsAre(c.part)) << c.text;
}

TEST(NumToRu, TextsWithoutAReadingComeBackThemselves) {
  const auto t = ru_transformer("num2words_ru.json");
  // "№" shares its first byte with the symbol "€" but is no symbol.
  // A fraction of more than seven digits has no denominator to be read with.
  for (const char* text : {"12-5", "abc", "1.2.3", "12.13.2020", "3,", "5 ", "--", "1a", "1,2a", "№5", "0,12345678",
                           "1.00000000005", "-2,123456789", "7,12345678%"})
    EXPECT_THAT(parts_of(t, text), ElementsAre(text)) << text;
  const word_transform_t empty = t.transform("");
  EXPECT_TRUE(empty.parts.empty());
  EXPECT_EQ(empty.code, 1);
}

TEST(NumToRu, Decimals) {
  const auto t = ru_transformer("num2words_ru.json");
  const struct {
    const char* text;
    const char* part;
  } cases[] = {
      {"3,25", "ТРИ  ЦЕЛЫХ ДВАДЦАТЬ ПЯТЬ  СОТЫХ"},
      {"1,5", "ОДНА  ЦЕЛАЯ ПЯТЬ  ДЕСЯТЫХ"},
      {"11,5", "ОДИННАДЦАТЬ  ЦЕЛЫХ ПЯТЬ  ДЕСЯТЫХ"},
      {"3.05", "ТРИ  ЦЕЛЫХ ПЯТЬ  СОТЫХ"},
      {"2,0001", "ДВЕ  ЦЕЛЫХ ОДНА  ДЕСЯТИТЫСЯЧНАЯ"},
      {"0,001", "НОЛЬ ЦЕЛЫХ ОДНА  ТЫСЯЧНАЯ"},
      {"7,1234567", "СЕМЬ  ЦЕЛЫХ ОДИН МИЛЛИОН ДВЕСТИ ТРИДЦАТЬ ЧЕТЫРЕ ТЫСЯЧИ ПЯТЬСОТ ШЕСТЬДЕСЯТ СЕМЬ  "
                    "ДЕСЯТИМИЛЛИОННЫХ"},
      {"-1,5", "МИНУС ОДНА  ЦЕЛАЯ ПЯТЬ  ДЕСЯТЫХ"},
  };
  for (const auto& c : cases) EXPECT_THAT(parts_of(t, c.text), ElementsAre(c.part)) << c.text;
}

// The forms a Russian speaker says, from the grammar (a table of our own,
// not the code's): a noun after a number agrees with it, a fraction's
// denominator with its numerator, and a whole order's ordinal is one word
// whose first part is in the genitive, but for ОДНО, СТО and ДЕВЯНОСТО.
TEST(NumToRu, ReadingsAsSpoken) {
  const auto t = ru_transformer("num2words_ru.json");
  const struct {
    const char* text;
    const char* words;
  } texts[] = {
      {"1%", "ОДИН ПРОЦЕНТ"},
      {"2%", "ДВА ПРОЦЕНТА"},
      {"%3", "ТРИ ПРОЦЕНТА"},
      {"5%", "ПЯТЬ ПРОЦЕНТОВ"},
      {"0%", "НОЛЬ ПРОЦЕНТОВ"},
      {"11%", "ОДИННАДЦАТЬ ПРОЦЕНТОВ"},
      {"21%", "ДВАДЦАТЬ ОДИН ПРОЦЕНТ"},
      {"112%", "СТО ДВЕНАДЦАТЬ ПРОЦЕНТОВ"},
      {"2,5%", "ДВЕ ЦЕЛЫХ ПЯТЬ ДЕСЯТЫХ ПРОЦЕНТА"},
      {"0,1", "НОЛЬ ЦЕЛЫХ ОДНА ДЕСЯТАЯ"},
      {"0,2", "НОЛЬ ЦЕЛЫХ ДВЕ ДЕСЯТЫХ"},
      {"0,11", "НОЛЬ ЦЕЛЫХ ОДИННАДЦАТЬ СОТЫХ"},
      {"0,21", "НОЛЬ ЦЕЛЫХ ДВАДЦАТЬ ОДНА СОТАЯ"},
      {"11,5", "ОДИННАДЦАТЬ ЦЕЛЫХ ПЯТЬ ДЕСЯТЫХ"},
      {"111,5", "СТО ОДИННАДЦАТЬ ЦЕЛЫХ ПЯТЬ ДЕСЯТЫХ"},
      {"12,5", "ДВЕНАДЦАТЬ ЦЕЛЫХ ПЯТЬ ДЕСЯТЫХ"},
      {"21,5", "ДВАДЦАТЬ ОДНА ЦЕЛАЯ ПЯТЬ ДЕСЯТЫХ"},
      {"0,00001", "НОЛЬ ЦЕЛЫХ ОДНА СТОТЫСЯЧНАЯ"},
      {"0,00005", "НОЛЬ ЦЕЛЫХ ПЯТЬ СТОТЫСЯЧНЫХ"},
      {"0,000003", "НОЛЬ ЦЕЛЫХ ТРИ МИЛЛИОННЫХ"},
  };
  for (const auto& c : texts) {
    const std::vector<std::string> parts = parts_of(t, c.text);
    ASSERT_EQ(parts.size(), 1u) << c.text;
    EXPECT_EQ(squeeze(parts[0]), c.words) << c.text;
  }
  const struct {
    int32_t value;
    const char* words;
  } ordinals[] = {
      {1000, "ТЫСЯЧНЫЙ"},
      {2000, "ДВУХТЫСЯЧНЫЙ"},
      {11000, "ОДИННАДЦАТИТЫСЯЧНЫЙ"},
      {21000, "ДВАДЦАТИОДНОТЫСЯЧНЫЙ"},
      {40000, "СОРОКАТЫСЯЧНЫЙ"},
      {90000, "ДЕВЯНОСТОТЫСЯЧНЫЙ"},
      {100000, "СТОТЫСЯЧНЫЙ"},
      {300000, "ТРЕХСОТТЫСЯЧНЫЙ"},
      {2000000, "ДВУХМИЛЛИОННЫЙ"},
      {5002000, "ПЯТЬ МИЛЛИОНОВ ДВУХТЫСЯЧНЫЙ"},
      {2021, "ДВЕ ТЫСЯЧИ ДВАДЦАТЬ ПЕРВЫЙ"},
  };
  for (const auto& c : ordinals) EXPECT_EQ(squeeze(t.spell_number(c.value, true, true)), c.words) << c.value;
  // The compound ordinal inflects like its order's word.
  const std::vector<std::string> y2k = parts_of(t, "01.01.2000");
  ASSERT_EQ(y2k.size(), 6u);
  EXPECT_EQ(y2k[1], "ПЕРВОЕ ЯНВАРЯ ДВУХТЫСЯЧНЫЙ");
  EXPECT_EQ(y2k[5], "ПЕРВОГО ЯНВАРЯ ДВУХТЫСЯЧНОГО");
}

TEST(NumToRu, OrderNamesFollowTheirGroups) {
  const auto t = ru_transformer("marked.json");
  const struct {
    int32_t value;
    bool ordinal;
    bool gender;
    const char* words;
  } cases[] = {
      {21, false, true, "TWENTY ONE-M U1 "},
      {21, false, false, "TWENTY ONE-F U1 "},
      {1000, false, true, "ONE-F T1  U5 "},  // the empty lowest group, then order 0's many-name
      {2002, false, false, "TWO-F T2 TWO-F U2 "},
      {1000005, false, true, "ONE-M M1  FIVE U5 "},
      {5000000, false, true, "FIVE    U5 "},  // order 6 has no many-name: an empty word
      {-5, false, true, "MINUS FIVE U5 "},
      {0, false, true, "ZERO "},
      {21, true, true, "TWENTY FIRST U1 "},
      {20, true, true, "TWENTIETH U5 "},
      {1000, true, true, "THOUSANDTH  U5 "},
      {2000, true, true, "TWO-FTHOUSANDTH  U5 "},  // one word; this dictionary has no forms
      {1000000, true, true, "MILLIONTH   U5 "},
      // Only the lowest non-empty group is ordinal.
      {1005, true, true, "ONE-F T1 FIFTH U5 "},
      {1001000, true, true, "ONE-M M1 THOUSANDTH  U5 "},
      {1000000000, false, true, ""},  // no order 9
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.spell_number(c.value, c.ordinal, c.gender), c.words) << c.value << " " << c.ordinal;
}

TEST(NumToRu, SpellingAtThe32BitLimits) {
  const auto t = ru_transformer("marked.json");
  // 2147483648 needs order 9, which this dictionary lacks: the magnitude is
  // computed without overflow and the missing order ends the spelling.
  captured_log_t log;
  EXPECT_EQ(t.spell_number(INT32_MIN, false, true), "");
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().second, "Num transform is not support order bigger than 6");

  const auto ru = ru_transformer("num2words_ru.json");
  EXPECT_EQ(squeeze(ru.spell_number(INT32_MIN, false, true)),
            "МИНУС ДВА МИЛЛИАРДА СТО СОРОК СЕМЬ МИЛЛИОНОВ ЧЕТЫРЕСТА ВОСЕМЬДЕСЯТ ТРИ ТЫСЯЧИ ШЕСТЬСОТ СОРОК ВОСЕМЬ");
  EXPECT_EQ(squeeze(ru.number_text_to_words("-2147483648", true)),
            squeeze(ru.spell_number(INT32_MIN, false, true)));
  EXPECT_EQ(squeeze(ru.number_text_to_words(" +2147483647", true)),
            "ДВА МИЛЛИАРДА СТО СОРОК СЕМЬ МИЛЛИОНОВ ЧЕТЫРЕСТА ВОСЕМЬДЕСЯТ ТРИ ТЫСЯЧИ ШЕСТЬСОТ СОРОК СЕМЬ");
}

TEST(NumToRu, PluralClasses) {
  const struct {
    int64_t n;
    int32_t form;
  } cases[] = {{0, 2}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {11, 2}, {12, 2}, {14, 2}, {21, 0},
               {22, 1}, {25, 2}, {101, 0}, {111, 2}, {112, 2}, {122, 1}, {2147483648, 2}};
  for (const auto& c : cases) EXPECT_EQ(num_to_ru_transformer_t::plural_form(c.n), c.form) << c.n;
}

TEST(NumToRu, MissingWordsNeverThrow) {
  const auto t = ru_transformer("sparse.json");
  captured_log_t log;
  // No order 3: ERROR and the text itself.
  EXPECT_THAT(parts_of(t, "5000"), ElementsAre("5000"));
  EXPECT_EQ(log.lines().back().second, "Num transform is not support order bigger than 0");
  // No word for 7: ERROR, an empty group, and no variant of blanks only.
  EXPECT_THAT(parts_of(t, "7"), ElementsAre("7"));
  EXPECT_EQ(log.lines().back().second, "Num transform is not found number info 7");
  EXPECT_EQ(t.spell_number(27, false, true), "  ");
  // No zero: the text itself.
  EXPECT_THAT(parts_of(t, "0"), ElementsAre("0"));
  EXPECT_THAT(parts_of(t, "25"), ElementsAre("ДВАДЦАТЬ ПЯТЬ  "));
  // Forms: the last word of several, or the word itself when absent.
  EXPECT_EQ(t.inflect("ДВАДЦАТЬ ПЯТЫЙ  ", "neutsingnomn"), "ДВАДЦАТЬ ПЯТОЕ");
  EXPECT_EQ(t.inflect("ПЯТЫЙ", "neutsingnomn"), "ПЯТОЕ");
  EXPECT_EQ(t.inflect("ДВАДЦАТЬ ПЯТЫЙ  ", "gent"), "ДВАДЦАТЬ ПЯТЫЙ  ");
  EXPECT_EQ(log.lines().back().second, "word or form not found ПЯТЫЙgent");
  EXPECT_EQ(t.inflect("   ", "gent"), "   ");
}

// Every cardinal of the reference table (tools/text/make_num2words_ru.py:
// the test model's own words for 0..999, grammar readings above).
TEST(NumToRu, CardinalsMatchTheReferenceReadings) {
  const auto t = ru_transformer("num2words_ru.json");
  std::istringstream table(read_test_data("num2words_ru_cardinals.tsv"));
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string number = line.substr(0, tab);
    const std::vector<std::string> parts = t.transform(number).parts;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(squeeze(parts[0]), line.substr(tab + 1)) << number;
    ++rows;
  }
  EXPECT_GT(rows, 1100);
}

TEST(NumToRu, Dates) {
  const auto t = ru_transformer("num2words_ru.json");
  EXPECT_THAT(parts_of(t, "05.12.2020"),
              ElementsAre("ПЯТОЕ ДВЕНАДЦАТОЕ ДВЕ ТЫСЯЧИ ДВАДЦАТЫЙ", "ПЯТОЕ ДЕКАБРЯ ДВЕ ТЫСЯЧИ ДВАДЦАТЫЙ",
                          "ПЯТОЕ ДВЕНАДЦАТОЕ ДВЕ ТЫСЯЧИ ДВАДЦАТОГО", "ПЯТОЕ ДЕКАБРЯ ДВЕ ТЫСЯЧИ ДВАДЦАТОГО",
                          "ПЯТОГО ДВЕНАДЦАТОГО ДВЕ ТЫСЯЧИ ДВАДЦАТОГО", "ПЯТОГО ДЕКАБРЯ ДВЕ ТЫСЯЧИ ДВАДЦАТОГО"));
  // A two-digit year has no century; "-" and "/" separate as "." does.
  EXPECT_THAT(parts_of(t, "25-03-99"),
              ElementsAre("ДВАДЦАТЬ ПЯТОЕ ТРЕТЬЕ ДЕВЯНОСТО ДЕВЯТЫЙ", "ДВАДЦАТЬ ПЯТОЕ МАРТА ДЕВЯНОСТО ДЕВЯТЫЙ",
                          "ДВАДЦАТЬ ПЯТОЕ ТРЕТЬЕ ДЕВЯНОСТО ДЕВЯТОГО", "ДВАДЦАТЬ ПЯТОЕ МАРТА ДЕВЯНОСТО ДЕВЯТОГО",
                          "ДВАДЦАТЬ ПЯТОГО ТРЕТЬЕГО ДЕВЯНОСТО ДЕВЯТОГО",
                          "ДВАДЦАТЬ ПЯТОГО МАРТА ДЕВЯНОСТО ДЕВЯТОГО"));
  EXPECT_EQ(parts_of(t, "1/1/1999")[1], "ПЕРВОЕ ЯНВАРЯ ОДНА ТЫСЯЧА ДЕВЯТЬСОТ ДЕВЯНОСТО ДЕВЯТЫЙ");
  EXPECT_EQ(parts_of(t, "31.05.2100")[5], "ТРИДЦАТЬ ПЕРВОГО МАЯ ДВЕ ТЫСЯЧИ СОТОГО");
  // Zero has no ordinal forms: the year stays as spelled, with its blank.
  EXPECT_EQ(parts_of(t, "10.10.00")[1], "ДЕСЯТОЕ ОКТЯБРЯ НОЛЬ ");
  // Out of range: read as plain text, which gives no variant.
  for (const char* text : {"32.01.2020", "00.01.2020", "12.13.2020", "01.00.2020", "01.01.1899", "01.01.2101",
                           "01.01.100"})
    EXPECT_THAT(parts_of(t, text), ElementsAre(text)) << text;
}

TEST(NumToRu, DatesWithMissingMonthWords) {
  const auto t = ru_transformer("sparse.json");
  // Two month names: March has none, so no variant.
  EXPECT_TRUE(t.date_to_words(5, 3, 2020).empty());
  EXPECT_THAT(parts_of(t, "05.03.20"), ElementsAre("05.03.20"));
  // February has its ordinal and name but no forms: left uninflected.
  const std::vector<std::string> v = t.date_to_words(5, 2, 20);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], "ПЯТОЕ ВТОРОЕ ДВАДЦАТЬ  ");
  EXPECT_EQ(v[1], "ПЯТОЕ ФЕВРАЛЬ ДВАДЦАТЬ  ");
  EXPECT_EQ(v[4], "ПЯТЫЙ   ВТОРОЙ ДВАДЦАТЬ  ");
}

TEST(NumToRu, Telephones) {
  const auto t = ru_transformer("num2words_ru.json");
  EXPECT_THAT(parts_of(t, "+8 123 456-78-90"),
              ElementsAre("ПЛЮС ВОСЕМЬ  ОДИН  ДВА  ТРИ  ЧЕТЫРЕ  ПЯТЬ  ШЕСТЬ  СЕМЬ  ВОСЕМЬ  ДЕВЯТЬ  НОЛЬ",
                          "ПЛЮС ВОСЕМЬ  СТО ДВАДЦАТЬ ТРИ  ЧЕТЫРЕСТА ПЯТЬДЕСЯТ ШЕСТЬ  СЕМЬДЕСЯТ ВОСЕМЬ  ДЕВЯНОСТО  ",
                          "ПЛЮС ВОСЕМЬ  СТО ДВАДЦАТЬ ТРИ  СОРОК ПЯТЬ  ШЕСТЬДЕСЯТ СЕМЬ  ВОСЕМЬСОТ ДЕВЯНОСТО  ",
                          "ПЛЮС ВОСЕМЬ  СТО ДВАДЦАТЬ ТРИ  СОРОК ПЯТЬ  ШЕСТЬСОТ СЕМЬДЕСЯТ ВОСЕМЬ  ДЕВЯНОСТО  "));
  // Leading zeros of the subscriber groups are said; a group of zeros is zeros.
  const std::vector<std::string> zeros = parts_of(t, "89001050012");
  ASSERT_EQ(zeros.size(), 4u);
  EXPECT_EQ(zeros[1], "ВОСЕМЬ  ДЕВЯТЬСОТ  СТО ПЯТЬ  НОЛЬ НОЛЬ ДВЕНАДЦАТЬ  ");
  EXPECT_EQ(zeros[2], "ВОСЕМЬ  ДЕВЯТЬСОТ  ДЕСЯТЬ  ПЯТЬДЕСЯТ  НОЛЬ ДВЕНАДЦАТЬ  ");
  EXPECT_EQ(zeros[3], "ВОСЕМЬ  ДЕВЯТЬСОТ  ДЕСЯТЬ  ПЯТЬСОТ  ДВЕНАДЦАТЬ  ");
  // A three-digit country code, and a leading zero of the area code unsaid.
  const std::vector<std::string> long_code = parts_of(t, "+375 012 345-67-89");
  ASSERT_EQ(long_code.size(), 4u);
  EXPECT_EQ(long_code[1], "ПЛЮС ТРИСТА СЕМЬДЕСЯТ ПЯТЬ  ДВЕНАДЦАТЬ  ТРИСТА СОРОК ПЯТЬ  ШЕСТЬДЕСЯТ СЕМЬ  "
                          "ВОСЕМЬДЕСЯТ ДЕВЯТЬ  ");
  // Ten digits: only the digit-by-digit reading.
  EXPECT_THAT(parts_of(t, "8 123 456 78 9"),
              ElementsAre("ВОСЕМЬ  ОДИН  ДВА  ТРИ  ЧЕТЫРЕ  ПЯТЬ  ШЕСТЬ  СЕМЬ  ВОСЕМЬ  ДЕВЯТЬ "));
}

TEST(NumToRu, TelephoneWithoutAPlusWord) {
  const auto t = ru_transformer("sparse.json");
  const std::vector<std::string> parts = t.telephone_to_words("+5 115 555 55 51");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].rfind("ПЯТЬ  ОДИН  ОДИН  ПЯТЬ", 0), 0u) << parts[0];
}

TEST(NumToRu, DigitsValue) {
  const std::vector<int32_t> digits = {0, 4, 5, 0, 9};
  EXPECT_EQ(num_to_ru_transformer_t::digits_value(digits, 0, 3), 45);
  EXPECT_EQ(num_to_ru_transformer_t::digits_value(digits, 2, 5), 509);
  EXPECT_EQ(num_to_ru_transformer_t::digits_value(digits, 3, 3), 0);
  EXPECT_EQ(num_to_ru_transformer_t::digits_value(digits, 4, 2), 0);
}

}  // namespace
}  // namespace sonaro::testing
