#pragma once
// Word-level edit statistics of a hypothesis against its reference.

#include <array>
#include <cstdint>
#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct lev_stats_t {
  int32_t ref_count = 0;  // N: reference tokens
  int32_t hyp_count = 0;  // M: hypothesis tokens
  int32_t distance = 0;
  int32_t substitutions = 0;
  int32_t insertions = 0;
  int32_t deletions = 0;

  // Both texts are upper-cased (both yo letters folded to the capital ye)
  // and split at blanks, tabs, line feeds, commas and full stops; tokens
  // compare byte for byte. Where several alignments are optimal, the walk
  // back prefers a deletion, then an insertion, then the diagonal.
  // Cost: (N + 1) x (M + 1) integers, built per call.
  static lev_stats_t compare(std::string ref, std::string hyp);
};

// (N, X, Y): with `bin` off X = deletions + substitutions and Y = the
// distance; with `bin` on X = insertions + substitutions and Y = deletions.
std::array<int32_t, 3> lev_counts(const std::string& ref, const std::string& hyp, bool bin);

SONARO_PROFILE_END
}  // namespace sonaro
