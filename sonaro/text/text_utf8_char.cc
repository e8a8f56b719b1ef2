/*
 * Finds character boundaries in byte strings and checks that the bytes are well formed. The other
 * functions build on utf8_char_length, which looks at the lead's bit pattern and at the
 * continuation bytes after it, and answers 1 when they do not fit. utf8_is_valid adds the range
 * checks that this length alone does not make.
 */
#include "sonaro/text/text_utf8_char.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if ((lead & 0xE0) == 0xC0) length = 2;
  else if ((lead & 0xF0) == 0xE0) length = 3;
  else if ((lead & 0xF8) == 0xF0) length = 4;
  // A sequence cut off by the end of the text counts as one byte; this also keeps the loop below
  // within bounds.
  if (pos + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if (!is_continuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  return length;
}

std::string_view utf8_first_char(std::string_view text) {
  if (text.empty()) return {};
  return text.substr(0, utf8_char_length(text, 0));
}

std::string_view utf8_last_char(std::string_view text) {
  if (text.empty()) return {};
  // Step back over at most three continuation bytes to a lead that reaches the end.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const std::size_t start = text.size() - back;
    if (!is_continuation(static_cast<unsigned char>(text[start])) || back == 4) {
      // The lead must span exactly the bytes stepped over. For D0 B0 the second step finds length
      // 2 and returns both; for "a" followed by a stray 80 it finds length 1, so the stray byte is
      // returned alone.
      if (utf8_char_length(text, start) == back) return text.substr(start);
      break;
    }
  }
  return text.substr(text.size() - 1);
}

bool utf8_is_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8_char_length(text, pos);
    if (length == 1) {
      // Length 1 stands for ASCII as well as for a sequence that did not fit, and the lead's high
      // bit tells them apart.
      if (lead >= 0x80) return false;
      ++pos;
      continue;
    }
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    // The second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF.
    const bool sound = length == 2   ? lead >= 0xC2
                       : length == 3 ? (lead != 0xE0 || second >= 0xA0) && (lead != 0xED || second < 0xA0)
                                     : lead <= 0xF4 && (lead != 0xF0 || second >= 0x90) &&
                                           (lead != 0xF4 || second < 0x90);
    if (!sound) return false;
    pos += length;
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
