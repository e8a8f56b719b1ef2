/*
 * Removes a fixed set of ASCII punctuation from a string in place, everywhere or only at its end.
 */
#include "sonaro/lm/text_strip_punctuation.h"

#include <unordered_set>

namespace sonaro {
namespace {
const std::unordered_set<char> punctuation_chars = {'.', '_', '\'', '"', ',', '!', '?', ';', ':', '`'};
}  // namespace

void strip_punctuation(std::string& text, bool trailing_only) {
  // Runs backwards so an erase shifts only characters already checked.
  for (size_t i = text.size(); i-- > 0;) {
    if (punctuation_chars.count(text[i])) {
      text.erase(i, 1);
    } else if (trailing_only) {
      break;
    }
  }
}

}  // namespace sonaro
