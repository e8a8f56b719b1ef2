// Hand-worked cases for every pattern, whole match and search. Each case is
// also put to the standard library's ECMAScript engine (the expression the
// pattern stands for), so the expected values are checked twice.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sonaro/text/tests/text_pattern_reference.h"
#include "sonaro/text/text_pattern.h"

namespace {

using sonaro::text_match_t;
using sonaro::text_pattern_t;
using kind_t = text_pattern_t::kind_t;

// The expected answer for the text taken as a whole: a valid number with one blank behind it
// counts as false.
struct whole_case_t {
  std::string text;
  bool matches;
};

// Positions and lengths count bytes, not characters, so a Cyrillic letter adds two. An empty
// optional means that nothing in the text matches.
struct search_case_t {
  std::string text;
  std::optional<text_match_t> first;  // the first match, from the start
};

// Returns an optional so that a table row can hold either found(5, 16) or std::nullopt.
std::optional<text_match_t> found(std::size_t position, std::size_t length) {
  return text_match_t{position, length};
}

// Puts each row to the matcher and to the reference. If just one of the two checks fails, that
// engine disagrees with the table; if both fail, the expected value itself is suspect. The checks
// do not stop the loop, so one run reports all bad rows.
void check_whole(kind_t kind, const std::vector<whole_case_t>& cases) {
  const text_pattern_t pattern(kind);
  const std::regex reference = sonaro::testing::reference_regex(kind);
  for (const whole_case_t& c : cases) {
    EXPECT_EQ(pattern.matches(c.text), c.matches) << "«" << c.text << "»";
    EXPECT_EQ(std::regex_match(c.text, reference), c.matches) << "reference «" << c.text << "»";
  }
}

// Works as check_whole does, and also holds contains to the same answer as search: true exactly
// when a first match exists.
void check_search(kind_t kind, const std::vector<search_case_t>& cases) {
  const text_pattern_t pattern(kind);
  const std::regex reference = sonaro::testing::reference_regex(kind);
  for (const search_case_t& c : cases) {
    EXPECT_EQ(pattern.search(c.text), c.first) << "«" << c.text << "»";
    EXPECT_EQ(pattern.contains(c.text), c.first.has_value()) << "«" << c.text << "»";
    std::smatch m;
    std::optional<text_match_t> expected_by_reference;
    if (std::regex_search(c.text, m, reference)) {
      // The library gives signed values, and braces do not allow a silent change to unsigned,
      // hence the casts.
      expected_by_reference = text_match_t{static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0))};
    }
    EXPECT_EQ(expected_by_reference, c.first) << "reference «" << c.text << "»";
  }
}

// A number is a lead ("+" with one to three digits, or a single 0, 7 or 8), at most one blank,
// three code digits, then six or more digits, blanks or hyphens and a last digit. The two brackets
// are optional independently of each other, so "8 (999 1234567" passes. "07 (99) 1234567" fails
// because "7 (" stands where the code should be.
TEST(TextPatternPhone, WholeMatch) {
  check_whole(kind_t::phone, {
                                 {"+7 999 123-45-67", true},
                                 {"+7 (999) 123-45-67", true},
                                 {"+79991234567", true},
                                 {"89991234567", true},
                                 {"8 999 123 45 67", true},
                                 {"8(999)1234567", true},
                                 {"8\t999\t1234567", true},  // \s is any white space
                                 {"0 999 1234567", true},
                                 {"+1234 999 1234567", true},  // one country digit, "234" as the code
                                 {"+7 999 123-45-6-", false},  // the last character must be a digit
                                 {"+7 999 123-45-67 ", false},
                                 {"1 999 123-45-67", false},  // leads are +, 0, 7 and 8 only
                                 {"8 999 12", false},         // fewer than seven fillers after the code
                                 {"8 999 123456", true},  // exactly six fillers and the digit
                                 {"8 999 12345", false},
                                 {"8 999 1234567", true},
                                 {"8-999-123-45-67", false},  // no hyphen before the code
                                 {"07 (99) 1234567", false},
                                 {"+ 999 1234567", false},  // the country code needs a digit
                                 {"8 (999 1234567", true},
                                 {"8  999 1234567", false},  // one blank at most before the code
                                 {"", false},
                             });
}

// Without "+" the shortest match has 11 characters: lead 1, code 3, fillers 6, last digit 1. So
// eleven zeros match and seven do not. In the second row the Cyrillic letter ends the run, which
// leaves 13 characters from position 2.
TEST(TextPatternPhone, Search) {
  check_search(kind_t::phone, {
                                  {"call +7 999 123-45-67 now", found(5, 16)},
                                  {"x 8 999 1234567 и 7 123 456 78 90", found(2, 13)},
                                  {"+7 999 123-45-67 -- 89", found(0, 22)},  // the fillers run on greedily
                                  {"+7 999 123-45-67 --", found(0, 16)},     // and give back what is not a digit
                                  {"8-999-123-45-67", std::nullopt},
                                  {"0000000", std::nullopt},
                                  {"00000000000", found(0, 11)},
                                  {"123 8 999 1234567", found(4, 13)},
                                  {"no number here", std::nullopt},
                                  {"", std::nullopt},
                              });
}

// The shape alone is checked, not the calendar: one or two digits, a separator, one or two digits,
// a separator, two to four digits.
TEST(TextPatternDate, WholeMatch) {
  check_whole(kind_t::date, {
                                {"12.05.2020", true},
                                {"1/2/99", true},
                                {"01-12-1999", true},
                                {"12.5-2020", true},  // separators need not agree
                                {"1.2.345", true},
                                {"12.05.20201", false},
                                {"123.05.2020", false},
                                {"12.05.2", false},
                                {"12,05,2020", false},
                                {"12.05.2020.", false},
                                {"", false},
                            });
}

// In "123.05.2020" the start at 0 fails, as no separator follows "1" or "12", so the match begins
// at 1 with "23". In "11.222.33 4.5.66" the three digits in the middle spoil every start before
// position 10.
TEST(TextPatternDate, Search) {
  check_search(kind_t::date, {
                                 {"on 12.05.2020.", found(3, 10)},
                                 {"123.05.2020", found(1, 10)},
                                 {"1.2.34567", found(0, 8)},  // the year stops after four digits
                                 {"1.2.3", std::nullopt},
                                 {"11.222.33 4.5.66", found(10, 6)},
                             });
}

// Digits are the ASCII ones; the two bytes D9 A3 encode a digit of another script and must not
// match. "/" and ":" are the direct neighbours of "0" and "9" in ASCII, so they test both ends of
// the range.
TEST(TextPatternDigit, WholeMatchAndSearch) {
  check_whole(kind_t::digit, {{"5", true}, {"0", true}, {"55", false}, {"a", false}, {"", false}, {"\xD9\xA3", false}});
  check_search(kind_t::digit, {{"abc3", found(3, 1)}, {"abc", std::nullopt}, {"x/:9", found(3, 1)}});
}

TEST(TextPatternUrl, WholeMatch) {
  check_whole(kind_t::url, {
                               {"example.com", true},
                               {"www.example.com", true},
                               {"https://example.com/path?q=1&b=2", true},
                               {"EXAMPLE.COM", true},  // case-insensitive, the top level included
                               {"example.COM", true},
                               {"HTTPS://WWW.EXAMPLE.COM", true},
                               {"http://xy.ru", true},
                               {"http://x.ru", false},  // the scheme eats "x", the host is then empty
                               {"user@example.com", true},
                               {"example.c", false},
                               {"example.com.", true},
                               {"exa mple.com", false},
                               {"example.1com", false},
                               {"a.bcdefgh", true},
                               {".com", false},
                               {"a..com", true},
                               {"ftp://example.com", false},
                               {"http://\nab.cd", false},  // "." does not take a line end
                               {std::string(256, 'a') + ".com", true},
                               {std::string(257, 'a') + ".com", false},  // at most 256 host characters
                               {"", false},
                           });
}

TEST(TextPatternUrl, Search) {
  check_search(kind_t::url, {
                                {"see www.example.com, ok", found(4, 15)},
                                {"mail me: a@b.cd", found(9, 6)},
                                {"a.b", std::nullopt},
                                {"go to HTTP://Host.Org/x?y now", found(6, 19)},
                            });
}

// At least one non-blank character is needed before "@", between "@" and a dot, and after that
// dot. These may be "@" or dots themselves: in "a@b.." the second dot serves as the ending, while
// "a@b." has none.
TEST(TextPatternEmail, WholeMatch) {
  check_whole(kind_t::email, {
                                 {"a@b.c", true},
                                 {"user.name@mail.example.ru", true},
                                 {"a@b", false},
                                 {"@b.c", false},
                                 {"a@.c", false},
                                 {"a@b.c ", false},
                                 {"a b@c.d", false},
                                 {"a@@b.c", true},
                                 {"a@b.c.d", true},
                                 {"a@b..", true},
                                 {"a@b.", false},
                                 {"", false},
                             });
}

TEST(TextPatternEmail, Search) {
  check_search(kind_t::email, {
                                  {"write to a@b.cd now", found(9, 6)},
                                  {"a@b c.d", std::nullopt},
                                  {"x@y.z@", found(0, 6)},
                                  {"@a@b.c", found(0, 6)},
                                  {"\t@@x.y", found(1, 5)},
                              });
}

// Letters are byte pairs: D0 with 81 or 90 to BF, and D1 with 80 to 8F or 91. The byte rows marked
// with a letter lie just outside these ranges, so a range one step too wide would fail here.
TEST(TextPatternRussianWord, WholeMatchByCharacter) {
  check_whole(kind_t::ru_word, {
                                   {"ёлка-палка", true},
                                   {"ёлка1", false},
                                   {"ЁЖ", true},
                                   {"ъыь", true},
                                   {"ая", true},
                                   {"пр", true},  // the last letter of D0 and the first of D1
                                   {"-", true},
                                   {"", false},
                                   {"abc", false},
                                   {"привет мир", false},
                                   {"\xD0", false},      // a lead byte alone
                                   {"\xD0\x80", false},  // Ѐ
                                   {"\xD1\x90", false},  // ѐ
                                   {"\xD1\x92", false},  // ђ
                                   {"\xB0\xD0", false},
                               });
}

// The word in the first row has three letters but length 6, as lengths are in bytes. A lone hyphen
// counts as a word.
TEST(TextPatternRussianWord, Search) {
  check_search(kind_t::ru_word, {
                                    {"word1 кот", found(6, 6)},
                                    {"abc", std::nullopt},
                                    {"1-2", found(1, 1)},
                                    {"\xD0\xD0\xB0", found(1, 2)},  // no letter starts on the stray lead byte
                                });
}

// No letter is required, so "'-'" matches. The accented letter in "café" is made of bytes outside
// a-z, which spoils the whole match.
TEST(TextPatternLatinWord, WholeMatchAndSearch) {
  check_whole(kind_t::en_word, {
                                   {"don't", true},
                                   {"wi-fi", true},
                                   {"Hello", true},
                                   {"'-'", true},
                                   {"", false},
                                   {"abc1", false},
                                   {"café", false},
                               });
  check_search(kind_t::en_word, {{"123 abc-d'e 4", found(4, 7)}, {"кот", std::nullopt}});
}

// A pattern without a kind rejects even the empty text, unlike an expression that is merely empty,
// which would accept it.
TEST(TextPatternEmpty, MatchesNothing) {
  const text_pattern_t empty;
  EXPECT_TRUE(empty.empty());
  for (const std::string text : {"", "a", "12.05.2020", "+7 999 123-45-67"}) {
    EXPECT_FALSE(empty.matches(text)) << text;
    EXPECT_FALSE(empty.contains(text)) << text;
  }
  // The engine's own default-constructed expression agrees.
  EXPECT_FALSE(std::regex_match("", std::regex()));
}

// The position returned counts from the start of the text, not from the offset. An offset equal to
// the length, or beyond it, gives no match.
TEST(TextPatternSearch, StartsAtTheGivenOffset) {
  const text_pattern_t digit(kind_t::digit);
  EXPECT_EQ(digit.search("1a2", 1), found(2, 1));
  EXPECT_EQ(digit.search("1a2", 3), std::nullopt);
  EXPECT_EQ(digit.search("1a2", 4), std::nullopt);  // past the end
  const text_pattern_t phone(kind_t::phone);
  // From inside a number the search finds what is left of it, if anything.
  EXPECT_EQ(phone.search("89991234567", 1), std::nullopt);
  // Offset 3 lies just behind the lead 8. The 7 that ends the first number cannot lead either,
  // since "7 1" follows its blank instead of three digits, so the match is the second number at
  // 16. From offset 0 the fillers would join both numbers into one match.
  EXPECT_EQ(phone.search("x 8 999 1234567 7 123 4567890", 3), found(16, 13));
}

}  // namespace
