#pragma once

#include <string>

namespace tts::nlp {

// UTF-8 and code-point strings, and the character properties the text
// processors ask for. Stateless; any thread.

// Strict decoding; std::runtime_error "Invalid UTF-8 sequence" on any
// malformed, over-long, surrogate or out-of-range sequence.
std::u32string utf8_to_u32(const std::string& text);
// std::runtime_error "Invalid UTF-8 sequence" for code points above U+10FFFF.
std::string u32_to_utf8(const std::u32string& text);

// By the first letter of the Unicode general category: L, N, Z and P.
bool is_letter(char32_t c);
bool is_number(char32_t c);
bool is_separator(char32_t c);
bool is_punctuation(char32_t c);

// Blank, tab, line feed, carriage return, form feed and vertical tab: what
// trim strips from both ends; no other space counts.
bool is_trim_space(char32_t c);
std::string trim(const std::string& text);
std::u32string trim_u32(const std::u32string& text);

// Simple one-to-one lower-case mapping: the length never changes.
std::u32string to_lower_u32(const std::u32string& text);
std::string to_lower(const std::string& text);

}  // namespace tts::nlp
