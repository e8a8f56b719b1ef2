#include "sonaro/core/hypo_text.h"

#include <algorithm>

#include "sonaro/core/rec_hypo.h"
#include "sonaro/core/text_constants.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void utf8_to_upper_fold_yo(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (lead == 0xD0 && next >= 0xB0 && next <= 0xBF) {  // а-п
        text[i + 1] = static_cast<char>(next - 0x20);
        ++i;
        continue;
      }
      if (lead == 0xD1 && next >= 0x80 && next <= 0x8F) {  // р-я
        text[i] = static_cast<char>(0xD0);
        text[i + 1] = static_cast<char>(next + 0x20);
        ++i;
        continue;
      }
      if ((lead == 0xD1 && next == 0x91) || (lead == 0xD0 && next == 0x81)) {  // ё, Ё
        text[i] = static_cast<char>(0xD0);
        text[i + 1] = static_cast<char>(0x95);
        ++i;
        continue;
      }
    }
    if (lead < 0x80) text[i] = static_cast<char>(std::toupper(lead));
  }
}

std::string normalize_hypo_text(std::string text) {
  remove_punctuation(text, false);
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  utf8_to_upper_fold_yo(text);
  return text;
}

bool rec_hypo_t::same_text(const rec_hypo_t& other) const {
  // Between messages the text mostly repeats unchanged: no normalised copies.
  if (text == other.text) return true;
  // A blank is neither removed nor joined to a neighbour, so the normal forms
  // of two texts agree up to the last blank of their common start: only what
  // follows it is compared, and a growing text costs its new words.
  const auto diff = std::mismatch(text.begin(), text.end(), other.text.begin(), other.text.end());
  const size_t common = static_cast<size_t>(diff.first - text.begin());
  const size_t blank = text.rfind(' ', common == 0 ? 0 : common - 1);
  const size_t from = (blank == std::string::npos || blank >= common) ? 0 : blank + 1;
  return normalize_hypo_text(text.substr(from)) == normalize_hypo_text(other.text.substr(from));
}

SONARO_PROFILE_END
}  // namespace sonaro
