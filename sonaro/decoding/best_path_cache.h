#pragma once
// The word ends of a decoder's best path, read back from its trace so that a
// long utterance is not walked from its end to its start on every call.
//
// Trace records never change once appended, so when a new path reaches a
// record that the previous path went through, everything before it is the
// previous path's: the walk stops at the next word end there and keeps the
// previous words up to it. A call costs the frames since the paths parted
// plus one word, not the utterance. One per decoder, not thread-safe.

#include <functional>
#include <memory>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/path_word.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class best_path_cache_t {
 public:
  // Maps (trace position, frame number) to the frame a word boundary is
  // reported at.
  using word_frame_fn = std::function<int(int position, int number)>;

  // Forgets the previous walk: call whenever the trace restarts.
  void clear();
  // Walks back from token `token` of trace position `last` as a full
  // back-trace does: a word per record with a word id above 0, its end and
  // start from the records of its symbols, the walk ending where a token
  // index falls outside its frame. Returns how many leading words are the
  // previous walk's, unchanged.
  size_t walk(const std::vector<std::shared_ptr<frame_data_t>>& frames, int last, int token,
              const word_frame_fn& word_frame);
  // Trace positions [from, to) now hold the last walk's token, at index 0
  // (a trace_settler_t replaced them): the walk's record of them follows.
  void settle(int from, int to);
  // The words of the last walk, in time order.
  const std::vector<path_word_t>& words() const { return words_; }

 private:
  // The previous path's words whose records lie at or before `position`.
  size_t words_up_to(int position) const;

  std::vector<int> token_at_;  // the previous path's token per trace position, -1 none
  int floor_ = 0;              // token_at_ holds the previous path from here
  int top_ = -1;               // up to here
  bool valid_ = false;
  std::vector<path_word_t> words_;
  std::vector<path_word_t> tail_;  // words of the walk not shared, latest first
};

SONARO_PROFILE_END
}  // namespace sonaro
