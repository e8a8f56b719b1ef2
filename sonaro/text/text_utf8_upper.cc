/*
 * Walks the string and rewrites two-byte Cyrillic letters in place, so its length never changes. A
 * byte that starts no such pair is upper-cased alone and the walk moves on by one.
 */
#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {
char upper_byte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

void utf8_to_upper(std::string& text) {
  if (text.empty()) return;
  size_t i = 0;
  while (i + 1 < text.size()) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(text[i + 1]);
    if (a == 0xD0 && b >= 0xB0 && b <= 0xBF) {  // а..п
      text[i + 1] = static_cast<char>(b - 0x20);
    } else if (a == 0xD1 && b >= 0x80 && b <= 0x8F) {  // р..я
      // These capitals sit under the other lead, so both bytes change: D1 80 becomes D0 A0.
      text[i] = static_cast<char>(0xD0);
      text[i + 1] = static_cast<char>(b + 0x20);
    } else if (a == 0xD1 && b == 0x91) {  // ё
      text[i] = static_cast<char>(0xD0);
      text[i + 1] = static_cast<char>(0x81);
    } else if (!(a == 0xD0 && b == 0x81)) {
      text[i] = upper_byte(text[i]);
      ++i;
      continue;
    }
    i += 2;
  }
  // The loop needs a following byte and may leave the last one unvisited. If a pair ended here,
  // the byte is above 0x7F and stays as it is.
  text.back() = upper_byte(text.back());
}

SONARO_PROFILE_END
}  // namespace sonaro
