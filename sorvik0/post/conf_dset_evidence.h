#pragma once
// The acoustic evidence the confidence data set is written from: the best
// path of a decoder trace, from its last word end back to the first frame.

#include <cstdint>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// A path frame that sits on a symbol other than the blank.
struct dset_frame_t {
  int32_t position = 0;
  int32_t label = 0;
  std::vector<float> scores;  // the trace record's scores (log probabilities)
};

struct dset_evidence_t {
  std::vector<dset_frame_t> frames;  // from the last path frame backwards
  bool has_word = false;
  int32_t word = 0;  // the last word end's identifier
  // Indexed by network output; as long as the widest counted record (or
  // the largest counted symbol + 1), never a fixed size.
  std::vector<float> posterior_sums;  // exp(score) summed over the counted frames
  std::vector<float> argmax_counts;   // frames whose first largest score is at the index
  std::vector<float> label_counts;    // frames whose token sits on the symbol

  // Replaces the evidence with the path of `trace` that ends at its best
  // token. A path that leaves the trace (a token or back index out of
  // range) ends where it leaves. Cost: the path's length times the width.
  void collect(const decoder_trace_t& trace);

 private:
  void count(const frame_data_t& record, int32_t position, const frame_token_t& token);
};

SONARO_PROFILE_END
}  // namespace sonaro
