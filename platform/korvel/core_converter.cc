/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. Widening decodes a code point
 * and appends it as one or two units; narrowing joins surrogate pairs and appends one to four
 * bytes. Ill-formed input never stops a conversion: U+FFFD takes its place and the rest is still
 * converted.
 */
#include "platform/korvel/core_converter.h"

#include <cstdint>

namespace core {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600: the upper bits 0x3D give 0xD83D, the lower ten 0x200 give 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point at `pos` and advances past it. An ill-formed
// sequence yields U+FFFD and advances past its longest well-formed prefix
// (at least one byte), so the byte that broke it is read again.
char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  // The caller must make sure that pos is inside the text.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int continuations = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  char32_t cp = 0;
  // C0 and C1 are left out, as they could only start overlong forms of ASCII.
  if (in(lead, 0xC2, 0xDF)) {
    continuations = 1;
    cp = lead & 0x1F;
  } else if (in(lead, 0xE0, 0xEF)) {
    continuations = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (in(lead, 0xF0, 0xF4)) {
    continuations = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacement;  // a stray continuation byte or an impossible lead
  }
  for (int i = 0; i < continuations; ++i) {
    if (pos >= text.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(text[pos]);
    // pos stays on the byte that does not fit: E2 82 41 gives one U+FFFD and then the letter A.
    if (!in(b, lo, hi)) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
    // The narrowed range holds for the first continuation byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

}  // namespace

const Converter& Converter::utf8() {
  static const Converter converter;
  return converter;
}

std::string Converter::utf8(std::u16string_view text) { return utf8().narrow(text); }

std::u16string Converter::widenToStd(std::string_view text) const {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes, and four bytes give two.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) append_utf16(out, decode_utf8(text, pos));
  return out;
}

vesk::BasicString<char16_t> Converter::widen(std::string_view text) const {
  const std::u16string wide = widenToStd(text);
  return vesk::BasicString<char16_t>(wide.data(), wide.size());
}

std::string Converter::narrow(std::u16string_view text) const {
  std::string out;
  // Only a starting size, since one unit can need three bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Undoes the split: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      append_utf8(out, cp);
      // The low surrogate is used up; read again, it would count as unpaired.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);  // unpaired surrogate
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace core
