#pragma once
// The few words a log line shows of a long list.

#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The first five words (fewer when the list is shorter), each followed by
// ", ", without the very last character: A, B and C give "A, B, C,".
std::string word_sample(const std::vector<std::string>& words);

SONARO_PROFILE_END
}  // namespace sonaro
