#pragma once
// Scores the first words of a loaded model after the sentence start and
// after each other, and the sentence end: what a decoder would ask first.
// A legacy target defines SONARO_LEGACY before including it.

#include "sonaro/lm/lm_base.h"

namespace sonaro::fuzz {

inline void score_some(const lm_base_t& lm) {
  int order = 0;
  lm_context_t next;
  for (int w = 0; w < lm.vocab_size() && w < 64; ++w) {
    (void)lm.score({1, 0}, w, next, order);
    (void)lm.score(next, w, next, order);
  }
  (void)lm.end_score(next, order);
}

}  // namespace sonaro::fuzz
