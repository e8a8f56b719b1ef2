/*
 * Joins at most five leading words into one string; a longer list is cut without a mark.
 */
#include "sorvik0/dict/word_sample.h"

#include <algorithm>
#include <cstddef>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string word_sample(const std::vector<std::string>& words) {
  std::string sample;
  const std::size_t shown = std::min<std::size_t>(words.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) sample += words[i] + ", ";
  // An empty list leaves nothing to remove, and pop_back() on an empty string is undefined.
  if (!sample.empty()) sample.pop_back();
  return sample;
}

SONARO_PROFILE_END
}  // namespace sonaro
