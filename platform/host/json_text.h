#pragma once
// JSON text as the host reads it whole. The JSON library's lexer takes a NUL
// byte for the end of its input and accepts what stands before it, so
// "{}\0junk" would read as {}. No JSON text holds a raw NUL (inside a string
// it is a control character): such a text is refused before parsing.

#include <string_view>

namespace platform_host {

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace platform_host
