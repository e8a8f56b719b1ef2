#pragma once
// Beam-pruned Viterbi search of a chain of subword symbols through per-frame
// class scores, for forced alignment.

#include <cstdint>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// One node of the symbol graph. An offset k >= 0 allows a step from position
// p to p + k; -1 means no successor.
struct align_symbol_t {
  int32_t id = 0;  // 0 is the blank
  int32_t next[3] = {-1, -1, -1};
};

// One surviving hypothesis of a frame.
struct align_token_t {
  float score = 0.0f;
  int32_t source = 0;  // token index in the previous frame
  int32_t pos = 0;     // graph position
};

// The graph for the subword ids of a reference: a leading blank, then each
// id; off block mode every id lasts one frame and is followed by a blank,
// in block mode an id may repeat and only odd (word-final) ids get a blank.
std::vector<align_symbol_t> make_align_graph(const std::vector<int32_t>& ids, bool blk_mode);

// The working record of one aligner: keeps its token lists and cells between
// calls so that repeated searches reuse their memory. Not thread-safe.
class alignment_search_t {
 public:
  // Fills `out` with one symbol id per row of the best path from position 0
  // to the last position. False (and `out` empty) when there are no rows, the
  // graph is empty, a symbol id is no column of some row, or no path survives
  // the beam. Cost: rows x surviving positions x 3.
  bool build_alignment(const std::vector<align_symbol_t>& graph, const std::vector<std::vector<float>>& rows,
                       std::vector<int32_t>& out, float beam);

 private:
  std::vector<std::vector<align_token_t>> frames_;
  std::vector<align_token_t> cells_;
};

SONARO_PROFILE_END
}  // namespace sonaro
