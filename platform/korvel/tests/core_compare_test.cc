/*
 * Checks the sign and the counted lengths of a case-insensitive comparison.
 */
#include "platform/korvel/core_compare.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

int compare(std::string_view a, std::string_view b) {
  return core::compare_nocase(a.data(), a.size(), b.data(), b.size());
}

TEST(CompareNocase, MatchesOverFullLengthsIgnoringAsciiCase) {
  struct Case {
    std::string_view a, b;
    int sign;
  };
  // In ASCII '[' is 0x5B and '{' is 0x7B, 0x20 apart like a capital and its small letter, so
  // folding by that bit alone would fail here.
  const Case cases[] = {
      {"dorrin", "dorrin", 0}, {"DORRIN", "dorrin", 0}, {"DoRrIn", "dORrin", 0},
      {"", "", 0},             {"dorrin", "dorrinx", -1}, {"dorrinx", "dorrin", 1},
      {"-dorrin", "dorrin", -1}, {"abc", "abd", -1},  {"ABD", "abc", 1},
      {"a[", "A{", -1},  // '[' and '{' are not letters and differ
      {"\xD0\x94", "\xD0\xB4", -1},  // no folding outside ASCII
  };
  for (const Case& c : cases) {
    const int r = compare(c.a, c.b);
    // Only the sign counts: a result of -7 becomes 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(CompareNocase, ComparesCountedTextsOnly) {
  const char text[] = "dorrinXYZ";
  EXPECT_EQ(core::compare_nocase(text, 6, "DORRIN", 6), 0);
  // A count of 7 takes in the X, so the texts differ.
  EXPECT_NE(core::compare_nocase(text, 7, "DORRIN", 6), 0);
}

}  // namespace
