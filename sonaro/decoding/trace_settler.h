#pragma once
// Drops what no path can come back to from a decoder trace, so that a long
// utterance holds the frames its search still works in plus one token per
// frame below them, not every token it ever kept.
//
// Below the latest frame where every live path and every path handed out
// go through one token, the trace is one path: the frames below its last
// word end there keep that token alone, at index 0, and the word end's
// frame has its other tokens lead nowhere. Token indices from that frame up
// stay, so a reader that remembers a path handed out meets it there at the
// latest and goes on from its last word by the indices it knows. A record is changed in place
// only when no one but the trace and its copy being brought up to date holds
// it; otherwise it is replaced, and records handed out stay as they were.
// One per decoder, not thread-safe.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class trace_settler_t {
 public:
  using frames_t = std::vector<std::shared_ptr<frame_data_t>>;
  // (trace position, token) a path handed out, or about to be, ends at.
  using root_t = std::pair<int, int>;

  // Frames [0, settled) are already one path. Looks for a meeting frame
  // above `settled` and at or below every root, walking back from every
  // token of the last frame and from `roots`. `copy`, when not null, is the
  // copy of `frames` about to be brought up to date. Returns the new
  // first frame that is not one path, or `settled` when none settled.
  int settle(frames_t& frames, int settled, const std::vector<root_t>& roots, const frames_t* copy);
  // Frames walked back by the last call.
  int walked() const { return walked_; }

 private:
  // The meeting frame, -1 for none, and its one token there (-1 for none).
  int find_meeting(const frames_t& frames, int settled, const std::vector<root_t>& roots, int& token);
  // frames[p], ready to be changed: itself when only `frames` and `copy`
  // hold it, else a fresh copy put in its place.
  frame_data_t& own(frames_t& frames, const frames_t* copy, int p) const;

  // Word ids up to this one are no words a reader counts.
  static constexpr int kLastSpecialWord = 2;

  std::vector<int> chain_;      // the one path's token per frame from `settled`
  std::vector<uint8_t> marks_;  // of the frame being walked
  std::vector<uint8_t> below_;  // of the frame under it
  int walked_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
