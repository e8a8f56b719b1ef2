#pragma once
// Result of transforming one word into its spoken variants. A value type.

#include <cstdint>
#include <string>
#include <vector>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct word_transform_t {
  std::string text;                // the word exactly as passed in
  std::vector<std::string> parts;  // spoken variants, words separated by blanks; may be empty
  // Where the variants came from: 0 nothing found (parts, if any, are the
  // word itself), -1 a word-list entry or the e-mail/URL transformer, a
  // language id from the language-aware extension, or a numbers-to-words code.
  int32_t code = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
