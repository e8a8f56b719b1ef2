// email: \S+@\S+\.\S+
//
// Every byte of a match is outside \s ("@" and "." included), so a match is
// a part of one run of such bytes: some "@" after at least one byte, then a
// "." with at least one byte on either side of it.

#include <cstddef>
#include <string_view>

#include "sonaro/text/text_char_classes.h"
#include "sonaro/text/text_pattern_matchers.h"
#include "sonaro/core/profile.h"

namespace sonaro::text_matchers {
SONARO_PROFILE_BEGIN

namespace {

// Whether a run free of white space has the shape. The first
// usable "@" leaves the most room for the dot.
bool has_email_shape(std::string_view run) {
  const std::size_t at = run.find('@', 1);
  if (at == std::string_view::npos || at + 4 > run.size()) return false;
  const std::size_t dot = run.find('.', at + 2);
  return dot != std::string_view::npos && dot + 2 <= run.size();
}

}  // namespace

bool email_matches(std::string_view text) {
  for (char c : text) {
    if (text_chars::is_space(c)) return false;
  }
  return has_email_shape(text);
}

// Starting later within a run only shrinks the room before the "@", so the
// first start of a run that can match is the run's first byte; the last
// repeat takes the rest of the run.
match_t email_search(std::string_view text, std::size_t from) {
  std::size_t pos = from;
  while (pos < text.size()) {
    while (pos < text.size() && text_chars::is_space(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !text_chars::is_space(text[end])) ++end;
    if (end > pos && has_email_shape(text.substr(pos, end - pos))) return text_match_t{pos, end - pos};
    pos = end;
  }
  return std::nullopt;
}

SONARO_PROFILE_END
}  // namespace sonaro::text_matchers
