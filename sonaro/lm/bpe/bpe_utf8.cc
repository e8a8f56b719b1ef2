/*
 * Converts between UTF-8 bytes and code points; the decoder drops what is malformed and reports it
 * through had_invalid, the encoder picks the length from the value.
 */
#include "sonaro/lm/bpe/bpe_utf8.h"
#include "sonaro/core/profile.h"

namespace bpe {
SONARO_PROFILE_BEGIN

std::vector<uint32_t> utf8_decode(const std::string& text, bool& had_invalid) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  had_invalid = false;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t value = 0, minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      len = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4, value = lead & 0x07u, minimum = 0x10000;
    }
    // Fails when no lead pattern matched or the sequence would run past the end of the text.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      value = (value << 6) | (c & 0x3Fu);
    }
    // The minimum refuses overlong forms: C0 80 gives 0, below 0x80. Surrogates and values past
    // 0x10FFFF go too.
    ok = ok && value >= minimum && value < 0x110000 && (value < 0xD800 || value > 0xDFFF);
    if (!ok) {
      had_invalid = true;
      // One byte only, so that a valid character right after a broken lead byte is still found.
      ++i;
      continue;
    }
    out.push_back(value);
    i += len;
  }
  return out;
}

void utf8_append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    // U+2581 comes out as E2 96 81.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

SONARO_PROFILE_END
}  // namespace bpe
