#pragma once
// Recombination of a frame's candidate tokens: of the tokens sharing a
// (lm_index, state, node) key only the best-scoring one goes on.
//
// Cost: linear in the candidates, through an open-addressing table that is
// allocated once for the largest frame seen, sized to each frame's count and
// emptied in O(1) per frame, so a steady stream of frames allocates nothing. One per decoder, not thread-safe.

#include <cstdint>
#include <vector>

#include "sonaro/decoding/decoder_token.h"

namespace sonaro {

class token_recombiner_t {
 public:
  // Drops the tokens scoring below `threshold` and, per key, all but the
  // highest score (the first seen of equal scores), keeping first-seen order.
  void recombine(std::vector<decoder_token_t>& tokens, float threshold);

 private:
  struct slot_t {
    uint32_t stamp = 0;  // slot in use this frame when equal to stamp_
    int32_t index = 0;
  };
  void begin(size_t count);
  size_t home(const decoder_token_t& t) const;

  std::vector<slot_t> slots_;
  size_t used_ = 0;  // slots in use this frame, a power of two
  int shift_ = 64;
  uint32_t stamp_ = 0;
};

}  // namespace sonaro
