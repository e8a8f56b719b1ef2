/*
 * Pins which texts string_to_float accepts, the exact message it throws for the others, and that
 * the split_string functions yield no empty pieces.
 */
#include "sonaro/core/string_to_float.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"

namespace sonaro {
namespace {

// Text without digits counts as zero. A plus may follow a minus, so "-+1.25" gives -1.25, while
// "+-1" is refused below.
TEST(StringToFloat, AcceptedForms) {
  const struct { const char* text; float value; } cases[] = {
      {" 2.5 ", 2.5f}, {"-2", -2.0f}, {" -2", -2.0f}, {"+3", 3.0f}, {"", 0.0f}, {" \t ", 0.0f},
      {".", 0.0f},     {"5.", 5.0f},  {".5", 0.5f},   {"-+1.25", -1.25f}, {"\t7\t", 7.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(string_to_float(c.text), c.value) << '"' << c.text << '"';
  // Negative zero compares equal to 0.0f, so the sign bit is tested instead.
  EXPECT_TRUE(std::signbit(string_to_float("-")));
}

TEST(StringToFloat, RefusedFormsNameTheText) {
  for (const char* text : {"1e3", "2,5", "+-1", "--1", "1.2.3", "abc", "1 2"}) {
    try {
      string_to_float(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Cannot convert string to float: val - '") + text + "'");
    }
  }
}

// The explicit length 6 keeps the zero byte and the tail in the string. Newlines and Cyrillic
// letters are shown unchanged.
TEST(StringToFloat, RefusedControlBytesAreShownEscaped) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {std::string("1\0tail", 6), "1\\x00tail"},
      {"2\r\n3\x7f", "2\\x0D\n3\\x7F"},
      {"\x1b[31m", "\\x1B[31m"},
      {"ноль", "ноль"},
  };
  for (const auto& c : cases) {
    try {
      string_to_float(c.text);
      ADD_FAILURE() << "accepted " << c.shown;
    } catch (const runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Cannot convert string to float: val - '") + c.shown + "'");
    }
  }
}

TEST(SplitString, NoEmptyPieces) {
  using v = std::vector<std::string>;
  EXPECT_EQ(split_string("a//b/", "/"), (v{"a", "b"}));
  EXPECT_EQ(split_string("/a/b", "/"), (v{"a", "b"}));
  EXPECT_EQ(split_string(" x\t y  z ", " \t"), (v{"x", "y", "z"}));
  EXPECT_EQ(split_string("", ","), v{});
  EXPECT_EQ(split_string(",,,", ","), v{});
  // Without separators the text stays in one piece.
  EXPECT_EQ(split_string("abc", ""), v{"abc"});
  std::vector<std::string> out{"stale"};
  // The count of pieces is returned, and "stale" must be gone from the output.
  EXPECT_EQ(split_string_into("1.0.0", out, "."), 3);
  EXPECT_EQ(out, (v{"1", "0", "0"}));
  EXPECT_EQ(split_string_cs("lm1,lm2", ","), (v{"lm1", "lm2"}));
}

}  // namespace
}  // namespace sonaro
