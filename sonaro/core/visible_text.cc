/*
 * Copies text byte by byte, replacing each control byte except tab and line feed with four visible
 * characters.
 */
#include "sonaro/core/visible_text.h"

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string visible_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, or UTF-8 bytes could turn negative and fail the 0x20 test.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x20 && byte != 0x7F) || c == '\t' || c == '\n') {
      out += c;
      continue;
    }
    out += "\\x";
    // High half first: ESC, 0x1B, gives 1, then B.
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
