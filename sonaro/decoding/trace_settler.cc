#include "sonaro/decoding/trace_settler.h"

#include <algorithm>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// The index `back` names in `below`, -1 when the search began again there.
int index_in(const frame_data_t& below, int back) {
  return back >= 0 && static_cast<size_t>(back) < below.tokens.size() ? back : -1;
}

}  // namespace

int trace_settler_t::find_meeting(const frames_t& frames, int settled, const std::vector<root_t>& roots, int& token) {
  const int last = static_cast<int>(frames.size()) - 1;
  int lowest_root = last;
  for (const root_t& r : roots) lowest_root = std::min(lowest_root, r.first);
  marks_.assign(frames[static_cast<size_t>(last)]->tokens.size(), 1);
  for (int p = last; p > settled; --p) {
    ++walked_;
    const std::vector<frame_token_t>& recs = frames[static_cast<size_t>(p)]->tokens;
    for (const root_t& r : roots) {
      if (r.first == p && r.second >= 0 && static_cast<size_t>(r.second) < recs.size()) {
        marks_[static_cast<size_t>(r.second)] = 1;
      }
    }
    size_t count = 0;
    token = -1;
    for (size_t i = 0; i < recs.size(); ++i) {
      if (!marks_[i]) continue;
      ++count;
      token = static_cast<int>(i);
    }
    if (count <= 1 && p <= lowest_root) return p;
    const frame_data_t& below = *frames[static_cast<size_t>(p - 1)];
    below_.assign(below.tokens.size(), 0);
    for (size_t i = 0; i < recs.size(); ++i) {
      const int b = marks_[i] ? index_in(below, recs[i].back) : -1;
      if (b >= 0) below_[static_cast<size_t>(b)] = 1;
    }
    marks_.swap(below_);
  }
  return -1;
}

frame_data_t& trace_settler_t::own(frames_t& frames, const frames_t* copy, int p) const {
  std::shared_ptr<frame_data_t>& at = frames[static_cast<size_t>(p)];
  const bool copy_holds = copy && static_cast<size_t>(p) < copy->size() && (*copy)[static_cast<size_t>(p)] == at;
  if (at.use_count() > (copy_holds ? 2 : 1)) at = std::make_shared<frame_data_t>(*at);
  return *at;
}

int trace_settler_t::settle(frames_t& frames, int settled, const std::vector<root_t>& roots, const frames_t* copy) {
  walked_ = 0;
  if (frames.empty() || settled + 1 >= static_cast<int>(frames.size())) return settled;
  int token = -1;
  const int meet = find_meeting(frames, settled, roots, token);
  if (meet < 0) return settled;
  // The one path's token per frame from the meeting frame down to the one
  // below `settled`; -1 where the search began again.
  const int base = std::max(settled - 1, 0);
  chain_.assign(static_cast<size_t>(meet - base + 1), -1);
  for (int p = meet, t = token; p >= base && t >= 0; --p) {
    chain_[static_cast<size_t>(p - base)] = t;
    const int back = frames[static_cast<size_t>(p)]->tokens[static_cast<size_t>(t)].back;
    t = p > 0 ? index_in(*frames[static_cast<size_t>(p - 1)], back) : -1;
  }
  const auto on_path = [&](int p) { return p >= base ? chain_[static_cast<size_t>(p - base)] : -1; };
  // The back of frame p's path token once the frames below are settled.
  const auto settled_back = [&](int p) { return static_cast<int16_t>(p > 0 && on_path(p - 1) >= 0 ? 0 : -1); };
  // A reader walks a path it remembers back to its last word end at most,
  // and goes on from there by the token indices it knows: only the frames
  // below the one path's last word end settle.
  int top = -1;
  for (int p = meet; p > settled && top < 0; --p) {
    const int t = on_path(p);
    if (t >= 0 && frames[static_cast<size_t>(p)]->tokens[static_cast<size_t>(t)].word > kLastSpecialWord) top = p;
  }
  if (top < 0) return settled;
  // The word end keeps its indices; only its one path leads on down.
  frame_data_t& above = own(frames, copy, top);
  for (size_t i = 0; i < above.tokens.size(); ++i) {
    above.tokens[i].back = static_cast<int>(i) == on_path(top) ? settled_back(top) : int16_t{-1};
  }
  for (int p = top - 1; p >= settled; --p) {
    frame_data_t& f = own(frames, copy, p);
    std::vector<frame_token_t> one;  // exactly as long, so the rest is given back
    if (on_path(p) >= 0) {
      one.assign(1, f.tokens[static_cast<size_t>(on_path(p))]);
      one[0].back = settled_back(p);
    }
    f.tokens.swap(one);
  }
  return top;
}

SONARO_PROFILE_END
}  // namespace sonaro
