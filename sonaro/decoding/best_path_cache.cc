/*
 * Keeps the last best path in two forms: its token at each trace position from floor_ to top_, and
 * its words in time order. walk() follows a new path backwards, compares it with the stored tokens
 * and splices the new words onto the part of the list that both share. settle() renumbers both
 * forms together, as a later walk() relies on their agreement with the trace.
 */
#include "sonaro/decoding/best_path_cache.h"

#include <algorithm>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void best_path_cache_t::clear() {
  token_at_.clear();
  floor_ = 0;
  top_ = -1;
  valid_ = false;
  words_.clear();
}

// Relies on words_ being sorted by frame: with word ends at 4, 9 and 15, position 9 gives 2.
size_t best_path_cache_t::words_up_to(int position) const {
  const auto end = std::upper_bound(words_.begin(), words_.end(), position,
                                    [](int p, const path_word_t& w) { return p < w.frame; });
  return static_cast<size_t>(end - words_.begin());
}

void best_path_cache_t::settle(int from, int to) {
  if (!valid_) return;
  // Clipped to the stretch the last path covers, since entries outside it may be left from older
  // walks.
  const int lo = std::max(from, floor_);
  const int hi = std::min(to, top_ + 1);
  for (int p = lo; p < hi; ++p) {
    if (token_at_[static_cast<size_t>(p)] >= 0) token_at_[static_cast<size_t>(p)] = 0;
  }
  auto w = std::lower_bound(words_.begin(), words_.end(), lo,
                            [](const path_word_t& word, int p) { return word.frame < p; });
  for (; w != words_.end() && w->frame < hi; ++w) w->token = 0;
}

size_t best_path_cache_t::walk(const std::vector<std::shared_ptr<frame_data_t>>& frames, int last, int token,
                               const word_frame_fn& word_frame) {
  // A shorter trace was restarted without telling us.
  if (frames.size() < token_at_.size()) clear();
  token_at_.resize(frames.size(), -1);
  tail_.clear();
  bool merged = false;
  bool joined = false;
  size_t kept = 0;
  int c = token;
  int d = std::min(last, static_cast<int>(frames.size()) - 1);
  const int start = d;
  for (; d >= 0; --d) {
    // From a shared record back the two paths are the same. With no word in tail_ the walk can
    // stop here; otherwise the earliest one found still needs its start, so it goes on to the next
    // word end.
    if (!merged && valid_ && c >= 0 && d >= floor_ && d <= top_ && token_at_[static_cast<size_t>(d)] == c) {
      merged = true;
      if (tail_.empty()) {
        kept = words_up_to(d);
        joined = true;
        break;
      }
    }
    const auto& recs = frames[static_cast<size_t>(d)]->tokens;
    if (c < 0 || static_cast<size_t>(c) >= recs.size()) break;  // the search began again here
    const frame_token_t& r = recs[static_cast<size_t>(c)];
    if (r.word > 0) {
      if (merged) {
        // This word end and all before it are the previous path's.
        kept = words_up_to(d);
        joined = true;
        break;
      }
      tail_.push_back({d, c, 0, -1});
    }
    if (r.symbol > 0 && !tail_.empty()) {
      const int at = word_frame(d, frames[static_cast<size_t>(d)]->frame);
      path_word_t& w = tail_.back();
      // Going backwards, the first symbol met is the word's last and fixes the end, while each
      // earlier one moves the start. Symbols reported at 12, 10 and 8 give end 12 and start 7.
      if (w.end == -1) w.end = at;
      w.start = std::max(at - 1, 0);
    }
    token_at_[static_cast<size_t>(d)] = c;
    c = r.back;
  }
  if (!joined) {
    // Walked to the trace's start or to a restart of the search: nothing
    // below is on any path we know.
    floor_ = d < 0 ? 0 : d + 1;
    kept = 0;
  }
  // Later walks compare only within floor_ to top_: a walk from 90 that breaks off at 41 leaves 42
  // to 90.
  top_ = start;
  words_.resize(kept);
  // tail_ runs latest first, so it is added in reverse: kept words at 5 and 12 with a tail of 30,
  // 21 give 5, 12, 21, 30.
  words_.insert(words_.end(), tail_.rbegin(), tail_.rend());
  valid_ = true;
  return kept;
}

SONARO_PROFILE_END
}  // namespace sonaro
