// date: \d{1,2}[\.\/-]\d{1,2}[\.\/-]\d{2,4}

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "sonaro/text/text_char_classes.h"
#include "sonaro/text/text_pattern_matchers.h"
#include "sonaro/core/profile.h"

namespace sonaro::text_matchers {
SONARO_PROFILE_BEGIN

namespace {

bool is_date_separator(char c) { return c == '.' || c == '/' || c == '-'; }

// Digits at `pos`, counting no further than `limit`.
std::size_t digits_at(std::string_view text, std::size_t pos, std::size_t limit) {
  std::size_t count = 0;
  while (count < limit && pos + count < text.size() && text_chars::is_digit(text[pos + count])) ++count;
  return count;
}

// Where the day and month fields, each with its separator, end; npos when
// they do not parse. Separators are not digits, so a field of one or two
// digits must be a whole run: three digits would leave a digit where the
// separator belongs, whichever length the repeat tried.
std::size_t day_month_end(std::string_view text, std::size_t pos) {
  for (int field = 0; field < 2; ++field) {
    const std::size_t digits = digits_at(text, pos, 3);
    if (digits == 0 || digits == 3) return std::string_view::npos;
    pos += digits;
    if (pos >= text.size() || !is_date_separator(text[pos])) return std::string_view::npos;
    ++pos;
  }
  return pos;
}

}  // namespace

bool date_matches(std::string_view text) {
  const std::size_t year = day_month_end(text, 0);
  if (year == std::string_view::npos) return false;
  const std::size_t digits = digits_at(text, year, 5);
  return digits >= 2 && digits <= 4 && year + digits == text.size();
}

match_t date_search(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    const std::size_t year = day_month_end(text, pos);
    if (year == std::string_view::npos) continue;
    const std::size_t digits = digits_at(text, year, 4);  // the greedy repeat stops at four
    if (digits >= 2) return text_match_t{pos, year + digits - pos};
  }
  return std::nullopt;
}

SONARO_PROFILE_END
}  // namespace sonaro::text_matchers
