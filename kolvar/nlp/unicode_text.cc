/*
 * Converts between UTF-8 and code points and answers character questions, leaving decoding,
 * encoding, categories and case mapping to utf8proc. The class tests share one category lookup,
 * and both trims share one template. Lower-casing a UTF-8 string decodes it, maps each code point
 * and encodes it again, so malformed input throws there too.
 */
#include "kolvar/nlp/unicode_text.h"

#include <stdexcept>

#include <utf8proc.h>

namespace tts::nlp {
namespace {

constexpr char kInvalid[] = "Invalid UTF-8 sequence";

// Goes through unsigned char because a plain char may be signed, and a byte from 0x80 up would
// then widen to a huge value.
char32_t as_code(char c) { return static_cast<unsigned char>(c); }
char32_t as_code(char32_t c) { return c; }

// The second loop stops at begin, so a text of blanks alone gives an empty string: for " \t\n"
// both positions end at 3.
template <typename StringT>
StringT trim_any(const StringT& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_trim_space(as_code(text[begin]))) ++begin;
  while (end > begin && is_trim_space(as_code(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

char category_letter(char32_t c) {
  // Out-of-range values are unassigned (Cn); utf8proc is not asked about them.
  if (c > 0x10FFFF) return 'C';
  return utf8proc_category_string(static_cast<utf8proc_int32_t>(c))[0];
}

}  // namespace

std::u32string utf8_to_u32(const std::string& text) {
  std::u32string result;
  // A code point takes at least one byte, so the byte count is an upper bound.
  result.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t used = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(left), &c);
    // Negative results are decoding errors; a zero would leave the loop without progress.
    if (used <= 0) throw std::runtime_error(kInvalid);
    result.push_back(static_cast<char32_t>(c));
    p += used;
    left -= static_cast<size_t>(used);
  }
  return result;
}

std::string u32_to_utf8(const std::u32string& text) {
  std::string result;
  result.reserve(text.size());
  for (char32_t c : text) {
    utf8proc_uint8_t bytes[4];
    // The range is tested before the cast, since 0xFFFFFFFF would become -1. Such values count as
    // zero bytes written and share the error path below.
    const utf8proc_ssize_t n =
        c > 0x10FFFF ? 0 : utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
    if (n <= 0) throw std::runtime_error(kInvalid);
    result.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return result;
}

bool is_letter(char32_t c) { return category_letter(c) == 'L'; }
bool is_number(char32_t c) { return category_letter(c) == 'N'; }
bool is_separator(char32_t c) { return category_letter(c) == 'Z'; }
bool is_punctuation(char32_t c) { return category_letter(c) == 'P'; }

// All six are ASCII, and UTF-8 never uses ASCII bytes inside a longer sequence, so trimming byte
// by byte cannot split a character.
bool is_trim_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v';
}

std::string trim(const std::string& text) { return trim_any(text); }
std::u32string trim_u32(const std::u32string& text) { return trim_any(text); }

std::u32string to_lower_u32(const std::u32string& text) {
  std::u32string result(text);
  for (char32_t& c : result) {
    if (c <= 0x10FFFF) c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  }
  return result;
}

std::string to_lower(const std::string& text) { return u32_to_utf8(to_lower_u32(utf8_to_u32(text))); }

}  // namespace tts::nlp
