// What reaches a terminal of outside text: a control byte could move the
// cursor, recolour the screen or split a message over two lines.

#include "tools/terminal_text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ControlBytesAndBadUtf8AreEscapedTheRestKept) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain name.wav", "plain name.wav"},
      {"триста.wav", "триста.wav"},                  // UTF-8 letters stay
      {"a\nb", "a\\nb"},                             // a line feed does not split the line
      {"a\r\tb", "a\\r\\tb"},
      {"esc\x1b[31mred\x07.wav", "esc\\x1B[31mred\\x07.wav"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b", "c1 \\u009B"},                 // the one-character escape introducer
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},              // U+00A0 is no control character
      {"cut \xd1", "cut \\xD1"},                     // a sequence cut short
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_text::printable(c.in), c.out) << c.out;
}

}  // namespace
