// UTF-8 conversion in both directions, character classes, trimming and
// lower-casing, with byte sequences written out.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/nlp/unicode_text.h"

namespace tts::nlp {
namespace {

// Gives the message of the decoding error, or "ok" when the bytes are accepted, so one comparison
// covers both a missing error and a wrong text. Exceptions of other types pass through to the
// test.
std::string error_of(const std::string& bytes) {
  try {
    utf8_to_u32(bytes);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "ok";
}

TEST(UnicodeTextTest, DecodingTable) {
  struct Case { std::string bytes; std::u32string text; };
  // Each row is checked in both directions, so the bytes must be the one valid encoding of the
  // text. The row with an embedded zero gives its length explicitly, because construction from a
  // bare literal would stop at the zero.
  const Case cases[] = {
      {"", U""},
      {"\xc3\xa9", U"\u00e9"},
      {"a\xe2\x82\xac", U"a\u20ac"},
      {"\xf0\x9f\x98\x80", U"\U0001F600"},
      {"\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
      {"\xef\xbb\xbfx", U"\uFEFFx"},  // a byte-order mark is a character like any other
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_u32(c.bytes), c.text);
    EXPECT_EQ(u32_to_utf8(c.text), c.bytes);
  }
}

TEST(UnicodeTextTest, MalformedInputIsRefused) {
  // The list covers over-long forms (c0 80, e0 80 80), a surrogate (ed a0 80), values past
  // U+10FFFF (f4 90 80 80), lone continuation bytes, a lead byte followed by an ordinary
  // character, and truncated sequences, one of them after valid text.
  for (const std::string& bad : std::vector<std::string>{"\xc0\x80", "\xc1\xbf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",
                                "\x80", "\xbf", "\xf5\x80\x80\x80", "\xff", "\xe0\x80\x80", "\xf0\x80\x80\x80",
                                "\xc3(", "ok\xe2\x82"}) {
    EXPECT_EQ(error_of(bad), "Invalid UTF-8 sequence") << ::testing::PrintToString(bad);
  }
  EXPECT_EQ(u32_to_utf8(U"\U0001F600"), "\xf0\x9f\x98\x80");
  // The first value past the Unicode range, and the largest 32-bit one, which would turn into -1
  // in a signed conversion.
  for (char32_t bad : {char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    try {
      u32_to_utf8(std::u32string(1, bad));
      // Reached only if the encoder accepted the value.
      ADD_FAILURE() << uint32_t(bad);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence");
    }
  }
  // The two directions are not symmetric here: these same three bytes are in the list that
  // decoding refuses.
  EXPECT_EQ(u32_to_utf8(std::u32string(1, char32_t{0xD800})), "\xed\xa0\x80");  // encoded without complaint
  EXPECT_THROW(to_lower("A\xc3"), std::runtime_error);
}

TEST(UnicodeTextTest, CharacterClasses) {
  struct Case { char32_t c; bool letter, number, separator; };
  // The number class takes in fractions and Roman numerals as well as digits. Tab and line feed
  // belong to the control category, so they are not separators, although trim strips them.
  const Case cases[] = {
      {U'a', true, false, false},     {U'\u00df', true, false, false}, {U'\u30fc', true, false, false},
      {U'5', false, true, false},     {U'\u00bd', false, true, false}, {U'\u216b', false, true, false},
      {U' ', false, false, true},     {U'\u00a0', false, false, true}, {U'\u2028', false, false, true},
      {U'\t', false, false, false},   {U'\n', false, false, false},    {U'-', false, false, false},
      {char32_t{0x110000}, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_letter(c.c), c.letter) << std::hex << uint32_t(c.c);
    EXPECT_EQ(is_number(c.c), c.number) << std::hex << uint32_t(c.c);
    EXPECT_EQ(is_separator(c.c), c.separator) << std::hex << uint32_t(c.c);
  }
}

TEST(UnicodeTextTest, Punctuation) {
  for (char32_t c : {U'.', U'!', U'-', U'\u00ab', U'\u2014'}) EXPECT_TRUE(is_punctuation(c)) << std::hex << uint32_t(c);
  // The dollar and plus signs are in the symbol categories, not in punctuation.
  for (char32_t c : {U'a', U'5', U' ', U'$', U'+', char32_t{0x110000}}) {
    EXPECT_FALSE(is_punctuation(c)) << std::hex << uint32_t(c);
  }
}

TEST(UnicodeTextTest, Trim) {
  EXPECT_EQ(trim(" \ta b\n"), "a b");
  EXPECT_EQ(trim("\r\f\v x \v"), "x");
  EXPECT_EQ(trim(" \t\n"), "");
  EXPECT_EQ(trim(""), "");
  // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part of
  // the escape. The no-break space stays, since it is not one of the blanks that trim strips.
  EXPECT_EQ(trim("\xc2\xa0" "a"), "\xc2\xa0" "a");
  EXPECT_EQ(trim_u32(U" \ta b\n"), U"a b");
  EXPECT_EQ(trim_u32(U"\u00a0a\u3000"), U"\u00a0a\u3000");
  // Code points whose low byte is a blank are not blanks.
  EXPECT_EQ(trim_u32(U"\u0120a\u0109"), U"\u0120a\u0109");
}

TEST(UnicodeTextTest, LowerCase) {
  EXPECT_EQ(to_lower("\xc3\x80\xd0\x91\xce\xa3"), "\xc3\xa0\xd0\xb1\xcf\x83");  // no final-sigma rule
  // Two bytes become one, so the byte length can change even though the number of code points does
  // not.
  EXPECT_EQ(to_lower("\xc4\xb0"), "i");                                     // U+0130: one code point
  EXPECT_EQ(to_lower("MiXeD 123"), "mixed 123");
  EXPECT_EQ(to_lower_u32(U"\u0130\u0178"), U"i\u00ff");
  // The code-point form leaves an out-of-range value as it is instead of throwing.
  EXPECT_EQ(to_lower_u32(std::u32string(1, char32_t{0x110000})), std::u32string(1, char32_t{0x110000}));
}

}  // namespace
}  // namespace tts::nlp
