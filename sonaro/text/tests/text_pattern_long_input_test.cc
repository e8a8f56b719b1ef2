// Texts of 100,000 characters, as a client's phrase list may hold: the
// matchers must neither run out of stack nor slow to quadratic time, and
// must still give the right answer. Expected values follow from how each
// text is built (explained at each case).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sonaro/text/text_pattern.h"

namespace {

using sonaro::text_match_t;
using sonaro::text_pattern_t;
using kind_t = text_pattern_t::kind_t;

constexpr std::size_t long_length = 100000;

std::string repeat_to(const std::string& piece, std::size_t length) {
  std::string text;
  while (text.size() + piece.size() <= length) text += piece;
  return text;
}

TEST(TextPatternLongInput, PhraseFullOfNumbersIsCutAtEveryNumber) {
  const std::string number = "+7 999 123-45-67";
  const std::string piece = "звоните " + number + " сейчас ";
  const std::string phrase = repeat_to(piece, long_length);
  const std::size_t pieces = phrase.size() / piece.size();
  ASSERT_GT(phrase.size(), long_length - piece.size());

  // The search goes on after each match, as a phrase tokenizer does. The
  // blank behind each number is a filler, but the letter after it ends the
  // run, so each match ends at the number's last digit.
  const text_pattern_t phone(kind_t::phone);
  std::vector<text_match_t> matches;
  for (auto m = phone.search(phrase); m; m = phone.search(phrase, m->position + m->length)) matches.push_back(*m);
  ASSERT_EQ(matches.size(), pieces);
  const std::size_t offset = std::string("звоните ").size();
  for (std::size_t i = 0; i < pieces; ++i) {
    EXPECT_EQ(matches[i].position, i * piece.size() + offset) << i;
    EXPECT_EQ(matches[i].length, number.size()) << i;
  }
}

TEST(TextPatternLongInput, OneLongNumber) {
  const text_pattern_t phone(kind_t::phone);
  // A lead, a code and then nothing but fillers up to a final digit.
  const std::string number = "+7 (999) " + repeat_to("1-2 ", long_length) + "9";
  EXPECT_TRUE(phone.matches(number));
  EXPECT_EQ(phone.search(number), (text_match_t{0, number.size()}));

  // Without the final digit the whole text is no number, and a search gives
  // back what follows the last digit (the blank of the last "1-2 " and the
  // hyphen).
  const std::string open_end = number.substr(0, number.size() - 1) + "-";
  EXPECT_FALSE(phone.matches(open_end));
  EXPECT_EQ(phone.search(open_end), (text_match_t{0, open_end.size() - 2}));

  const std::string digits = "8" + std::string(long_length - 1, '0');
  EXPECT_TRUE(phone.matches(digits));
  EXPECT_EQ(phone.search(digits), (text_match_t{0, digits.size()}));
}

TEST(TextPatternLongInput, NoMatchInALongWord) {
  const std::string word(long_length, 'a');
  for (kind_t kind : {kind_t::phone, kind_t::date, kind_t::digit, kind_t::url, kind_t::email, kind_t::ru_word}) {
    const text_pattern_t pattern(kind);
    EXPECT_FALSE(pattern.matches(word)) << static_cast<int>(kind);
    EXPECT_FALSE(pattern.contains(word)) << static_cast<int>(kind);
  }
  // Runs of digits three long or longer can never be a day or a month.
  const std::string digits(long_length, '5');
  EXPECT_FALSE(text_pattern_t(kind_t::date).contains(digits));
}

TEST(TextPatternLongInput, LongWordsMatchWhole) {
  const std::string latin(long_length, 'a');
  EXPECT_TRUE(text_pattern_t(kind_t::en_word).matches(latin));
  EXPECT_EQ(text_pattern_t(kind_t::en_word).search(latin), (text_match_t{0, latin.size()}));

  std::string russian;
  while (russian.size() < long_length) russian += "ё";
  const text_pattern_t ru(kind_t::ru_word);
  EXPECT_TRUE(ru.matches(russian));
  EXPECT_FALSE(ru.matches(russian + "1"));
  EXPECT_EQ(ru.search("1" + russian), (text_match_t{1, russian.size()}));

  const std::string address = "a@b." + std::string(long_length, 'c');
  EXPECT_TRUE(text_pattern_t(kind_t::email).matches(address));

  // "www." cannot be the prefix (no dot within 256 host characters after
  // it), but "www" can be the host, the next six letters the top level and
  // the rest the path.
  const std::string web = "www." + std::string(long_length, 'a') + ".com";
  const text_pattern_t url(kind_t::url);
  EXPECT_TRUE(url.matches(web));
  EXPECT_EQ(url.search(web), (text_match_t{0, web.size()}));
}

}  // namespace
