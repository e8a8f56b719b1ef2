#pragma once
#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Upper-cases ASCII and Russian Cyrillic letters in place; both yo letters
// become the capital ye. Other bytes are left as they are.
void utf8_to_upper_fold_yo(std::string& text);

// The text hypotheses are compared by: punctuation and "-" removed, upper-cased.
std::string normalize_hypo_text(std::string text);

SONARO_PROFILE_END
}  // namespace sonaro
