/*
 * Turns UTF-16 into UTF-8, first as it stands and, if utf8cpp throws, again from a copy whose
 * unpaired surrogates were replaced, so that the second pass sees only valid pairs.
 */
#include "tessaly/text_convert.h"

#include <iterator>

#include <utf8cpp/utf8.h>

namespace tessaly {

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  try {
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    return out;
  } catch (const utf8::exception&) {
  }
  std::u16string clean(text);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char16_t u = clean[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      clean[i] = 0xFFFD;
    }
  }
  // Drops what the failed first pass had already appended.
  out.clear();
  utf8::utf16to8(clean.begin(), clean.end(), std::back_inserter(out));
  return out;
}

}  // namespace tessaly
