#pragma once
// Copies recognition records over records that hold an earlier result of
// the same utterance: a string equal to the one it replaces is compared, not
// written again, and every list keeps its storage. A result that grows by a
// word then costs a comparison per word it kept, not a copy.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sonaro/core/rec_result.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Whether a and b hold the same bytes, compared inline: most strings here
// are single words, for which a call to memcmp costs more than the bytes.
inline bool same_bytes(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

inline void copy_over(std::string& to, const std::string& from) {
  if (!same_bytes(to, from)) to = from;
}

void copy_over(rec_word_t& to, const rec_word_t& from);
void copy_over(rec_hypo_t& to, const rec_hypo_t& from);
// The same, its first `same_words` words known to hold those of `from`
// already (as a revision_chain_t tells): they are not gone over.
void copy_over(rec_hypo_t& to, const rec_hypo_t& from, size_t same_words);
void copy_over(rec_result_t& to, const rec_result_t& from);

SONARO_PROFILE_END
}  // namespace sonaro
