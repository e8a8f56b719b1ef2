/*
 * Checks UTF-8 to UTF-16 conversion through the free function, and through a converter object
 * whose flags and counters describe its latest call. A table fixes the output for well-formed and
 * malformed input, and further tests cover word boundaries and use from another thread.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vesk/utf/utf8_to_utf16_converter.h"

namespace vesk {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::u16string units;
};

// Expected units for the well-formed rows are from Python's
// bytes.decode("utf-8").encode("utf-16-le"); the malformed rows follow the
// one-replacement-per-bad-sequence rule.
TEST(Utf8ToUtf16, Table) {
  // The number of replacements depends on where a sequence fails. C0 80 gives two because neither
  // byte can start a sequence, while E0 80 80 is gathered whole and then rejected once.
  const Case cases[] = {
      {"latin", "\x68\xC3\xA9\x6C\x6C\x6F", u"\u0068\u00E9\u006C\u006C\u006F"},
      {"astral", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
      {"bad continuation eats byte", "\xC3\x28", u"\uFFFD"},
      {"invalid leads", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"overlong zero", "\xE0\x80\x80", u"\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"above max", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"lead F8", "\xF8", u"\uFFFD"},
      {"cut at end", "ab\xE2\x82", u"ab\uFFFD"},
      {"empty", "", u""},
      {"three byte", "\xE2\x82\xAC", u"\u20AC"},
      {"max code point", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.bytes), c.units) << c.name;
}

TEST(Utf8ToUtf16, AsciiWordsAndSequencesAcrossWordBoundaries) {
  // Multi-byte sequences placed at every offset across 8-byte words.
  for (std::size_t pad = 0; pad < 17; ++pad) {
    // The sixteen letters contain a complete aligned 8-byte word wherever the padding puts them,
    // so both the word path and the byte path run.
    std::string in(pad, 'x');
    in += "\xE2\x82\xAC" "abcdefghijklmnop" "\xF0\x9F\x98\x80" "z";
    std::u16string want(pad, u'x');
    want += u"\u20ACabcdefghijklmnop";
    want += std::u16string{0xD83D, 0xDE00};
    want += u"z";
    EXPECT_EQ(utf8_to_utf16(in), want) << pad;
  }
}

TEST(Utf8ToUtf16, ReportsLastConversion) {
  Utf8ToUtf16Converter c;
  EXPECT_EQ(c.convert("a\xC3\xA9"), u"a\u00E9");
  EXPECT_FALSE(c.replaced());
  EXPECT_TRUE(c.all_below_256());
  EXPECT_EQ(c.bytes_consumed(), 3u);
  EXPECT_EQ(c.units_produced(), 2u);
  // Three of four bytes arrive. The complete sequence converted next must not inherit the
  // unfinished state or its flag.
  c.convert("\xF0\x9F\x98");
  EXPECT_TRUE(c.ended_inside_sequence());
  EXPECT_TRUE(c.replaced());
  c.convert("\xF0\x9F\x98\x80");
  EXPECT_TRUE(c.beyond_bmp());
  EXPECT_FALSE(c.ended_inside_sequence());
  // One code point above U+FFFF counts as two units, its surrogate pair.
  EXPECT_EQ(c.units_produced(), 2u);
}

TEST(Utf8ToUtf16, EachThreadConverts) {
  std::u16string other;
  // The join comes first, so the result is complete before it is compared.
  std::thread([&] { other = utf8_to_utf16("\xC3\xA9t\xC3\xA9"); }).join();
  EXPECT_EQ(other, u"\u00E9t\u00E9");
}

}  // namespace
}  // namespace vesk
