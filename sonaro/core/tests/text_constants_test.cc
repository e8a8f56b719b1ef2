#include "sonaro/core/text_constants.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextConstants, PunctuationSetHoldsExactlyTheTenCharacters) {
  const std::string expected = "._'\",!?;:`";
  const auto& set = sonaro::punctuation_set();
  EXPECT_EQ(set.size(), 10u);
  for (char c : expected) EXPECT_TRUE(set.contains(c)) << c;
  for (char c : std::string("-()[]{}/\\@#$%^&*+= \taZ09")) EXPECT_FALSE(set.contains(c)) << c;
}

TEST(TextConstants, RemovePunctuation) {
  struct Case {
    std::string text;
    bool stop;
    std::string expected;
  };
  const Case cases[] = {
      {"word.word.,", true, "word.word"},
      {"word.word.,", false, "wordword"},
      {"._'\",!?;:`", false, ""},
      {"._'\",!?;:`", true, ""},
      {"co-op 42", false, "co-op 42"},
      {"what?!-", true, "what?!-"},  // the hyphen stops the trailing scan
      {"\"Привет\", мир!", false, "Привет мир"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    sonaro::remove_punctuation(text, c.stop);
    EXPECT_EQ(text, c.expected) << c.text << " stop=" << c.stop;
  }
}

TEST(TextConstants, SpecialTokenTexts) {
  EXPECT_EQ(sonaro::bos_token(), "<BOS>");
  EXPECT_EQ(sonaro::eos_token(), "<EOS>");
  EXPECT_EQ(sonaro::pad_token(), "<PAD>");
  EXPECT_EQ(sonaro::unk_token(), "<UNK>");
  EXPECT_EQ(&sonaro::bos_token(), &sonaro::bos_token());
}

// Nothing else in this program draws from the shared generator, so these
// are its first values: those of std::mt19937 seeded 5489 (confirmed with
// numpy's RandomState(5489), whose 10000th draw is the standard's
// 4123659995).
TEST(TextConstants, SharedGeneratorStartsInTheDefaultState) {
  std::lock_guard lock(sonaro::shared_random_mutex());
  std::mt19937& g = sonaro::shared_random_generator();
  EXPECT_EQ(&g, &sonaro::shared_random_generator());
  EXPECT_EQ(g(), 3499211612u);
  EXPECT_EQ(g(), 581869302u);
  EXPECT_EQ(g(), 3890346734u);
  std::mt19937 reference;
  reference.discard(3);
  EXPECT_EQ(g, reference);  // not reseeded by anyone
}

}  // namespace
