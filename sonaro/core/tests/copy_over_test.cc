// Records copied over records of an earlier result: the copy must equal the
// source whatever the target held (fewer words, more, other texts).

#include "sonaro/core/copy_over.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonaro {
namespace {

// Fills the record from base with different offsets, so a field that was left out or mixed up is
// likely to show. With base 1 and three words, the word ids are 1, 2 and 3, num9 is 10, path_score
// is 4 and the revision is {101, 100, 1}.
rec_hypo_t copy_hypo(const std::vector<std::string>& words, float base) {
  rec_hypo_t h;
  for (size_t i = 0; i < words.size(); ++i) {
    rec_word_t w;
    w.word = words[i];
    w.word_id = base + static_cast<float>(i);
    w.start = base + 0.25f;
    w.end = base + 0.5f;
    w.score = base + 0.75f;
    h.words.push_back(w);
    h.text += (i ? " " : "") + words[i];
    h.word_ends.push_back({static_cast<int32_t>(i), 1, 2, 3});
  }
  h.num1 = static_cast<int32_t>(base);
  h.num9 = static_cast<int32_t>(base) + 9;
  h.start = base;
  h.end = base + 1.0f;
  h.score = base + 2.0f;
  h.path_score = base + 3.0f;
  h.ext_text = "#score:" + std::to_string(base);
  h.revision = {static_cast<uint64_t>(base) + 100, static_cast<uint64_t>(base) + 99, words.size() / 2};
  return h;
}

// The size checks are ASSERTs because the loops index both records by the size of the first; a
// mismatch leaves this function, though not the calling test. Floats are compared exactly, as a
// copy must not change them. Of each word end, just the frame is compared.
void expect_same(const rec_hypo_t& a, const rec_hypo_t& b) {
  ASSERT_EQ(a.words.size(), b.words.size());
  for (size_t i = 0; i < a.words.size(); ++i) {
    EXPECT_EQ(a.words[i].word, b.words[i].word) << i;
    EXPECT_EQ(a.words[i].word_id, b.words[i].word_id) << i;
    EXPECT_EQ(a.words[i].start, b.words[i].start) << i;
    EXPECT_EQ(a.words[i].end, b.words[i].end) << i;
    EXPECT_EQ(a.words[i].score, b.words[i].score) << i;
  }
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.num1, b.num1);
  EXPECT_EQ(a.num9, b.num9);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.path_score, b.path_score);
  EXPECT_EQ(a.ext_text, b.ext_text);
  ASSERT_EQ(a.word_ends.size(), b.word_ends.size());
  for (size_t i = 0; i < a.word_ends.size(); ++i) EXPECT_EQ(a.word_ends[i].frame, b.word_ends[i].frame) << i;
  EXPECT_EQ(a.revision.stamp, b.revision.stamp);
  EXPECT_EQ(a.revision.previous, b.revision.previous);
  EXPECT_EQ(a.revision.kept, b.revision.kept);
}

TEST(CopyOver, TheCopyEqualsTheSourceWhateverTheTargetHeld) {
  // The targets hold no words, fewer than the source, and as many with other texts. The last has a
  // word that begins like the source's but is one letter longer, so leftover letters would show.
  const std::vector<std::vector<std::string>> held = {
      {}, {"сто"}, {"сто", "двадцать"}, {"девятьсот", "девяносто", "девять"}, {"сто", "двадцатьх"}};
  const std::vector<std::string> source_words = {"сто", "двадцать", "три"};
  for (const auto& words : held) {
    rec_result_t target;
    // The target starts with two hypotheses and the source has one, so the surplus one must go.
    target.hypotheses = {copy_hypo(words, 7.0f), copy_hypo(words, 8.0f)};
    target.text = "held";
    rec_result_t source;
    source.hypotheses = {copy_hypo(source_words, 1.0f)};
    source.text = "source";
    copy_over(target, source);
    ASSERT_EQ(target.hypotheses.size(), 1u);
    expect_same(target.hypotheses[0], source.hypotheses[0]);
    EXPECT_EQ(target.text, "source");
  }
}

// Words the caller says the target holds already are left as they are;
// every word from there, and the rest of the record, is copied.
TEST(CopyOver, WordsKnownToBeHeldAreNotCopied) {
  const std::vector<std::string> source_words = {"сто", "двадцать", "три"};
  // The words left alone number the smallest of held_words, same and the source's three. With 1
  // held and 2 claimed, one stays and two are copied; with 5 held, two stay and the target shrinks
  // to three.
  const struct { size_t held_words, same, left; } cases[] = {
      {3, 0, 0}, {3, 2, 2}, {3, 3, 3}, {3, 9, 3},  // more than either has: as many as both have
      {1, 2, 1}, {0, 2, 0}, {5, 2, 2},
  };
  for (const auto& c : cases) {
    // No source word has this text, so finding it afterwards proves that the word was skipped.
    const std::vector<std::string> marked(c.held_words, "held");
    rec_hypo_t target = copy_hypo(marked, 7.0f);
    const rec_hypo_t source = copy_hypo(source_words, 1.0f);
    copy_over(target, source, c.same);
    ASSERT_EQ(target.words.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(target.words[i].word, i < c.left ? "held" : source_words[i]) << c.same << " " << i;
    }
    // Puts in the words that were skipped on purpose, so the comparison can show that the rest of
    // the record was copied.
    for (size_t i = 0; i < 3; ++i) target.words[i] = source.words[i];
    expect_same(target, source);
  }
}

TEST(CopyOver, SameBytesComparesEveryByte) {
  // The length of 20 leaves four bytes after two full words of 8, so the loop changes bytes in
  // both the full words and the tail.
  const std::string base = "0123456789abcdefghij";  // longer than two words of 8
  for (size_t i = 0; i < base.size(); ++i) {
    std::string other = base;
    other[i] = '#';
    EXPECT_FALSE(same_bytes(base, other)) << i;
  }
  EXPECT_TRUE(same_bytes(base, std::string(base)));
  // The 19 bytes are all equal here; the length alone must make the difference.
  EXPECT_FALSE(same_bytes(base, base.substr(0, 19)));
  EXPECT_TRUE(same_bytes(std::string(), std::string()));
}

}  // namespace
}  // namespace sonaro
