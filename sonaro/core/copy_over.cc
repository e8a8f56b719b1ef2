/*
 * Brings an existing record up to date with another, field by field and in place. A result passes
 * through its hypotheses and each hypothesis through its words, down to the string comparison that
 * skips equal texts.
 */
#include "sonaro/core/copy_over.h"

#include <algorithm>

#include "sonaro/core/word_visits.h"

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Every field is copied below: a new one must be added there too.
#if SONARO_LEGACY
static_assert(sizeof(rec_word_t) == 56, "copy_over(rec_word_t) copies every field");
static_assert(sizeof(rec_hypo_t) == 192, "copy_over(rec_hypo_t) copies every field");
#else
// A new field small enough to fit into padding leaves the size unchanged, so these checks do not
// notice every addition.
static_assert(sizeof(rec_word_t) == 80, "copy_over(rec_word_t) copies every field");
static_assert(sizeof(rec_hypo_t) == 224, "copy_over(rec_hypo_t) copies every field");
#endif

void copy_over(rec_word_t& to, const rec_word_t& from) {
  copy_over(to.word, from.word);
#if !SONARO_LEGACY
  copy_over(to.text2, from.text2);
#else
  to.segment_end = from.segment_end;
#endif
  to.word_id = from.word_id;
  to.start = from.start;
  to.end = from.end;
  to.score = from.score;
}

void copy_over(rec_hypo_t& to, const rec_hypo_t& from) { copy_over(to, from, 0); }

void copy_over(rec_hypo_t& to, const rec_hypo_t& from, size_t same_words) {
  const size_t count = from.words.size();
  // Must be computed before the resize, while to.words still has its old size. With same_words 5,
  // 4 words in from and 3 in to, copying starts at index 3, because the word the resize adds is
  // still blank.
  const size_t from_word = std::min({same_words, count, to.words.size()});
  to.words.resize(count);
  for (size_t i = from_word; i < count; ++i) copy_over(to.words[i], from.words[i]);
  count_word_visits(count - from_word);
  copy_over(to.text, from.text);
#if !SONARO_LEGACY
  copy_over(to.text2, from.text2);
#endif
  to.num1 = from.num1;
  to.num2 = from.num2;
  to.num3 = from.num3;
  to.num4 = from.num4;
  to.num5 = from.num5;
  to.num6 = from.num6;
  to.num7 = from.num7;
  to.num8 = from.num8;
  to.num9 = from.num9;
  to.start = from.start;
  to.end = from.end;
  to.score = from.score;
  to.path_score = from.path_score;
  copy_over(to.ext_text, from.ext_text);
  to.word_ends.assign(from.word_ends.begin(), from.word_ends.end());
  to.revision = from.revision;
}

void copy_over(rec_result_t& to, const rec_result_t& from) {
  // Hypotheses that survive the resize keep their old strings and words for the comparisons below.
  to.hypotheses.resize(from.hypotheses.size());
  for (size_t i = 0; i < from.hypotheses.size(); ++i) copy_over(to.hypotheses[i], from.hypotheses[i]);
  copy_over(to.text, from.text);
  to.alternatives = from.alternatives;
}

SONARO_PROFILE_END
}  // namespace sonaro
