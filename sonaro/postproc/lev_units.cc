/*
 * Rewrites text as blank-separated tokens, so the word comparison can also count characters or
 * lemmas. spaced_chars advances by the checked length of each character; lemmatize replaces word
 * by word.
 */
#include "sonaro/postproc/lev_units.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool lev_is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the character at text[pos]; the continuation bytes must lie
// inside the text.
size_t lev_utf8_size(const std::string& text, size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t size = 0;
  if (lead < 0x80) return 1;
  // The high bits of the lead byte give the length: 0xD0 & 0xE0 is 0xC0, so two bytes. A stray
  // 0x80 matches no pattern, keeps size 0 and throws.
  if ((lead & 0xE0) == 0xC0) size = 2;
  else if ((lead & 0xF0) == 0xE0) size = 3;
  else if ((lead & 0xF8) == 0xF0) size = 4;
  if (size == 0 || pos + size > text.size()) throw runtime_exception("utf8_size() function not implemented yet");
  for (size_t k = 1; k < size; ++k) {
    if (!lev_is_continuation_byte(static_cast<unsigned char>(text[pos + k]))) {
      throw runtime_exception("utf8_size() function not implemented yet");
    }
  }
  return size;
}

}  // namespace

std::string spaced_chars(const std::string& text) {
  std::string out;
  // Twice the input is enough: a one-byte character grows to two bytes, longer ones by less in
  // proportion.
  out.reserve(text.size() * 2);
  for (size_t pos = 0; pos < text.size();) {
    const size_t size = lev_utf8_size(text, pos);
    const char c = text[pos];
    if (c != ' ' && c != '\t' && c != '\n') {
      out.append(text, pos, size);
      out.push_back(' ');
    }
    pos += size;
  }
  return out;
}

std::string lemmatize(const std::string& text, const lem_dict& dict) {
  std::string out;
  for (const std::string& word : split_string(text, " ")) {
    // A word without a lemma comes back upper-cased, so no token is lost.
    out += dict.lookup(word);
    out.push_back(' ');
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
