// The pattern matchers against the standard library's ECMAScript engine on
// short random texts (fixed seed, so a failure repeats). Half the texts are
// loose strings of pieces each pattern cares about; the other half follow
// the pattern's shape slot by slot, with stray pieces around them and now
// and then one piece put in or one byte dropped, so that near misses are
// common. Whole match, and search from several offsets, must agree exactly,
// match position and length included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "sonaro/text/tests/text_pattern_reference.h"
#include "sonaro/text/text_pattern.h"

namespace {

using sonaro::text_match_t;
using sonaro::text_pattern_t;
using kind_t = text_pattern_t::kind_t;

constexpr std::uint32_t seed = 20261215;

using pieces_t = std::vector<std::string>;

struct generator_t {
  pieces_t pieces;             // loose pieces, drawn uniformly (repeats weigh a piece)
  std::size_t max_pieces;      // of a loose text
  std::vector<pieces_t> slots;  // the shape: one alternative of each slot, in order
};

const std::string& pick(const pieces_t& pieces, std::mt19937& random) {
  return pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
}

std::string loose_text(const generator_t& g, std::size_t max_pieces, std::mt19937& random) {
  std::string text;
  for (std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_pieces)(random); n > 0; --n) {
    text += pick(g.pieces, random);
  }
  return text;
}

std::string stray_piece(const generator_t& g, std::mt19937& random) {
  return std::uniform_int_distribution<int>(0, 3)(random) == 0 ? pick(g.pieces, random) : std::string();
}

std::string shaped_text(const generator_t& g, std::mt19937& random) {
  std::string text = stray_piece(g, random);
  for (const pieces_t& slot : g.slots) text += pick(slot, random);
  text += stray_piece(g, random);
  const int mutation = std::uniform_int_distribution<int>(0, 5)(random);
  if (mutation == 0 && !text.empty()) {
    text.erase(std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random), 1);
  } else if (mutation == 1) {
    text.insert(std::uniform_int_distribution<std::size_t>(0, text.size())(random), pick(g.pieces, random));
  }
  return text;
}

std::optional<text_match_t> reference_search(const std::string& text, std::size_t from, const std::regex& re) {
  std::smatch m;
  if (!std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), m, re)) return std::nullopt;
  return text_match_t{from + static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0))};
}

constexpr int rounds = 6000;

// Compares on `rounds` texts; checks that both outcomes are common, or the
// comparison would prove little.
void compare(kind_t kind, const generator_t& g) {
  const text_pattern_t pattern(kind);
  const std::regex reference = sonaro::testing::reference_regex(kind);
  std::mt19937 random(seed + static_cast<std::uint32_t>(kind));
  int whole_count = 0;
  int found_count = 0;
  for (int round = 0; round < rounds; ++round) {
    const bool shaped = !g.slots.empty() && round % 2 == 1;
    const std::string text = shaped ? shaped_text(g, random) : loose_text(g, g.max_pieces, random);
    const bool whole = std::regex_match(text, reference);
    EXPECT_EQ(pattern.matches(text), whole) << "«" << text << "»";
    whole_count += whole;
    std::vector<std::size_t> froms = {0, 1, text.size() / 3, text.size() / 2};
    std::sort(froms.begin(), froms.end());
    froms.erase(std::unique(froms.begin(), froms.end()), froms.end());
    for (std::size_t from : froms) {
      if (from > text.size()) continue;
      const std::optional<text_match_t> expected = reference_search(text, from, reference);
      EXPECT_EQ(pattern.search(text, from), expected) << "«" << text << "» from " << from;
      if (from == 0) {
        EXPECT_EQ(pattern.contains(text), expected.has_value()) << "«" << text << "»";
        found_count += expected.has_value();
      }
    }
    if (::testing::Test::HasFailure()) return;  // one text is enough to debug
  }
  EXPECT_GT(whole_count, rounds / 50);
  EXPECT_LT(whole_count, rounds - rounds / 50);
  EXPECT_GT(found_count, rounds / 20);
  EXPECT_LT(found_count, rounds - rounds / 20);
}

const pieces_t digits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

TEST(TextPatternRandom, PhoneAgreesWithTheReference) {
  compare(kind_t::phone,
          {{"+", "0", "7", "8", "1", "5", "9", "3", " ", " ", "\t", "\n", "(", ")", "-", "-", "a", "999", "12"},
           24,
           {{"+7", "+375", "+", "+1234", "8", "0", "7", "1"},
            {"", "", " ", " ", "\t", "  "},
            {"", "", "(", ")"},
            {"999", "999", "12", "0000"},
            {"", "", ")", "("},
            {"123-45-67", "1234567", " 12 34 56", "12-3", "1 2 3 4 5 6 ", "123456", "-- 1234 -", "12345a678"},
            {"", "", "9", "9", "-", " ", "1 -"}}});
}

TEST(TextPatternRandom, DateAgreesWithTheReference) {
  compare(kind_t::date, {{"1", "2", "0", "9", "3", "12", ".", "/", "-", ",", "a", " "},
                         14,
                         {digits, {"", "1", "23"}, {".", "/", "-", ",", ""}, digits, {"", "1", "23"},
                          {".", "/", "-", ":"}, {"", "1", "12", "123"}, {"", "4", "45", "456", "4567"}}});
}

TEST(TextPatternRandom, DigitAgreesWithTheReference) {
  compare(kind_t::digit, {{"0", "9", "5", "a", "/", ":", "\xD9", "\xA3", " ", "a", "b", "c", "d", "e"}, 3, {}});
}

TEST(TextPatternRandom, UrlAgreesWithTheReference) {
  compare(kind_t::url,
          {{"http", "https", "HTTP", "://", "www.", "WwW.", ".", ".", ".", "a", "Z", "co", "M", "ru", "1", "-", "@",
            ":", "/", "?", "&", " ", "\n", "\r", "%", "_", "~", "#", "=", "+", "\x80", std::string(1, '\0'), "!",
            "xyzabcq"},
           12,
           {{"", "", "http://", "https://", "HTTPS://", "http:/", "ftp://"},
            {"", "x", "\n", std::string(1, '\0'), "."},
            {"", "www.", "WWW.", "ww."},
            {"example", "a", "", "ex-am_ple", "a.b", "user@host", "a b"},
            {".", "..", "", ","},
            {"com", "c", "RU", "abcdefgh", "co1", "Org"},
            {"", "/", "/path?q=1&b=2", "/a b", ".", "#x", "!"}}});
}

TEST(TextPatternRandom, EmailAgreesWithTheReference) {
  compare(kind_t::email,
          {{"@", ".", "a", "b", "c", " ", "\t", "x@", "\f", std::string(1, '\0'), "\xD0"},
           10,
           {{"", "a", "ab", "@", ".", "a b"}, {"@", "", "@@"}, {"", "b", "b.c", "@"}, {".", "", ".."},
            {"", "c", "cd", " ", "c d", "."}}});
}

TEST(TextPatternRandom, RussianWordAgreesWithTheReference) {
  // Whole letters, and lead and continuation bytes on their own.
  compare(kind_t::ru_word, {{"ё", "Ё", "а", "я", "п", "р", "Ж", "-", "\xD0", "\xD1", "\x80", "\x81", "\x8F", "\x90",
                             "\x91", "\xBF", "\xB0", "\xC0", "a", " "},
                            8,
                            {{"ё", "Ё", "а", "я", "-"}, {"лка", "п", "р", "", "-"}, {"", "-", "па"}}});
}

TEST(TextPatternRandom, LatinWordAgreesWithTheReference) {
  compare(kind_t::en_word,
          {{"a", "Z", "m", "-", "'", "1", " ", "\xC3", "[", "`", "{", "@"}, 6, {{"don", "wi", "A", "z"}, {"'", "-", ""}, {"t", "fi", ""}}});
}

}  // namespace
