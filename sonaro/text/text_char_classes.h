#pragma once

#include "sonaro/core/profile.h"
// Byte classes of the fixed text patterns, as the "C" locale defines them.
// Internal to the pattern matchers.

namespace sonaro::text_chars {
SONARO_PROFILE_BEGIN

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_latin_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// What "." accepts.
inline bool is_not_line_end(char c) { return c != '\n' && c != '\r'; }
inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

SONARO_PROFILE_END
}  // namespace sonaro::text_chars
