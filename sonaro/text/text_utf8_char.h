#pragma once
// Whole UTF-8 characters inside byte strings. A malformed sequence counts as
// one byte, so every byte belongs to exactly one character.

#include <cstddef>
#include <string_view>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Length in bytes of the character that starts at text[pos] (pos < size).
std::size_t utf8_char_length(std::string_view text, std::size_t pos);

// The first character of `text`; empty for an empty text.
std::string_view utf8_first_char(std::string_view text);
// The last character of `text`; empty for an empty text.
std::string_view utf8_last_char(std::string_view text);

// Whether `text` is well-formed UTF-8: no stray or missing continuation byte,
// no overlong form, no surrogate, nothing above U+10FFFF.
bool utf8_is_valid(std::string_view text);

SONARO_PROFILE_END
}  // namespace sonaro
