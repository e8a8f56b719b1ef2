/*
 * Rewrites text for a terminal in one pass. At each position sequence_length decides whether a
 * well-formed UTF-8 sequence starts there, and printable then copies that sequence whole or writes
 * an escape.
 */
#include "tools/terminal_text/printable.h"

#include <cstdio>

namespace terminal_text {

namespace {

std::string hex_escape(const char* form, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

// Bytes of the well-formed UTF-8 sequence that starts at `at`, or 0.
size_t sequence_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
  }
  // Tested before the continuation bytes are read, so a sequence cut off by the end of the text is
  // never read past it.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = at + 1; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms (which could spell a C1 control), surrogates and code
  // points past U+10FFFF are not well formed.
  const unsigned second = length > 1 ? byte(at + 1) : 0x80;
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t length = sequence_length(text, at);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (length == 0 || c < 0x20 || c == 0x7F) {
      out += hex_escape("\\x%02X", c);
    } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      // After lead byte C2 the code point equals the second byte: C2 85 is U+0085.
      out += hex_escape("\\u%04X", static_cast<unsigned char>(text[at + 1]));
    } else {
      out.append(text, at, length);
    }
    // A malformed byte advances by one, so a valid sequence right after it is still recognised.
    at += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace terminal_text
