/*
 * Keeps three stores in step: the words last written, the body text, and the body length after
 * each word. A call settles how many leading words still hold, cuts all three back to that point,
 * appends the rest, and copies the body behind a freshly written score. The flags and the stamp of
 * the last build decide what may be reused.
 */
#include "sonaro/core/ext_text_builder.h"

#include <algorithm>

#include "sonaro/core/fixed2_text.h"
#include "sonaro/core/word_visits.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void ext_text_builder_t::clear() {
  words_.clear();
  ends_.clear();
  body_.clear();
  written_ = 0;
  built_ = 0;
}

void ext_text_builder_t::build(const rec_hypo_t& hypo, bool scores, bool times, std::string& out) {
  build(hypo, scores, times, out, shared_t{});
}

void ext_text_builder_t::build(const rec_hypo_t& hypo, bool scores, bool times, std::string& out, shared_t shared) {
  // The kept body was written with the other flags. Clearing also sets built_ to 0, so `shared` is
  // not used in this call.
  if (scores != scores_ || times != times_) {
    clear();
    scores_ = scores;
    times_ = times;
  }
  const std::vector<rec_word_t>& words = hypo.words;
  const bool built_shared = built_ != 0 && shared.stamp == built_;
  // The minimum keeps the shared count inside both lists. With 5 words kept, 6 given and 3 shared,
  // comparing starts at index 3.
  size_t kept = built_shared ? std::min({shared.words, words_.size(), words.size()}) : 0;
  count_word_visits(words.size() - kept);
  built_ = hypo.revision.stamp;
  while (kept < words_.size() && kept < words.size() && same(words_[kept], words[kept])) ++kept;
  words_.resize(kept);
  ends_.resize(kept);
  body_.resize(kept == 0 ? 0 : ends_.back());
  for (size_t i = kept; i < words.size(); ++i) {
    const rec_word_t& w = words[i];
    words_.push_back({w.word, w.score, w.start, w.end});
    body_ += w.word;
    if (scores) {
      body_ += ':';
      append_fixed2(body_, w.score);
    }
    if (times) {
      body_ += ':';
      append_fixed2(body_, w.start);
      body_ += ':';
      append_fixed2(body_, w.end);
    }
    body_ += ' ';
    ends_.push_back(body_.size());
  }
  written_ = words.size() - kept;
  out.clear();
  out.reserve(sizeof "#score: " + 16 + body_.size());
  out += "#score:";
  append_fixed2(out, hypo.score);
  out += ' ';
  out += body_;
}

SONARO_PROFILE_END
}  // namespace sonaro
