/*
 * Decodes UTF-8 strictly into UTF-16 code units and encodes single units back. The decoder takes
 * the sequence length and the least permitted value from the lead byte, folds in checked
 * continuation bytes, and validates the finished code point before appending it. The way back sees
 * one unit at a time, so a surrogate pair made by the decoder does not survive it: each half
 * becomes U+FFFD.
 */
#include "sorvik0/dict/utf16_units.h"

#include <cstdint>
#include <stdexcept>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

[[noreturn]] void bad_conversion() { throw std::range_error("bad conversion"); }

// The payload of the continuation byte at `at`, checked.
uint32_t continuation(std::string_view text, std::size_t at) {
  // Checked before the read, so a sequence cut off by the end of the text throws instead of
  // reading past the view.
  if (at >= text.size()) bad_conversion();
  const auto b = static_cast<unsigned char>(text[at]);
  if ((b & 0xC0u) != 0x80u) bad_conversion();
  return b & 0x3Fu;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: sequences of one to three bytes give one unit and four bytes give two.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    std::size_t length = 0;
    uint32_t min = 0;
    if (lead < 0x80u) {
      cp = lead;
      length = 1;
    } else if ((lead & 0xE0u) == 0xC0u) {
      cp = lead & 0x1Fu;
      length = 2;
      // The least value that needs this length; a smaller result is an overlong form, as C0 80,
      // which decodes to 0.
      min = 0x80;
    } else if ((lead & 0xF0u) == 0xE0u) {
      cp = lead & 0x0Fu;
      length = 3;
      min = 0x800;
    } else if ((lead & 0xF8u) == 0xF0u) {
      cp = lead & 0x07u;
      length = 4;
      min = 0x10000;
    } else {
      bad_conversion();
    }
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | continuation(text, i + k);
    if (cp < min || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu)) bad_conversion();
    // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give
    // DE00.
    if (cp >= 0x10000u) {
      cp -= 0x10000u;
      out.push_back(static_cast<char16_t>(0xD800u + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00u + (cp & 0x3FFu)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

std::string utf16_unit_to_utf8(char16_t unit) {
  uint32_t cp = unit;
  if (cp >= 0xD800u && cp <= 0xDFFFu) cp = 0xFFFDu;
  std::string out;
  if (cp < 0x80u) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800u) {
    out.push_back(static_cast<char>(0xC0u | (cp >> 6)));
    out.push_back(static_cast<char>(0x80u | (cp & 0x3Fu)));
  } else {
    out.push_back(static_cast<char>(0xE0u | (cp >> 12)));
    out.push_back(static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu)));
    out.push_back(static_cast<char>(0x80u | (cp & 0x3Fu)));
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
