#pragma once
// UTF-16 text from libraries and the platform string back to UTF-8.

#include <string>
#include <string_view>

namespace tessaly {

// Lone surrogates become U+FFFD, so any unit sequence converts.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace tessaly
