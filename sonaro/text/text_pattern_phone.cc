// phone: (\+[0-9]{1,3}\s?[(]?[0-9]{3}[)]?[\-\s\d]{6,}\d)|
//        ([078]\s?[(]?[0-9]{3}[)]?[\-\s\d]{6,}\d)
//
// Read as a head (the lead, an optional blank, an optionally bracketed code
// of three digits) and a tail of fillers ([\-\s\d]{6,}\d). Each way of
// reading the head is tried in the order the expression tries it; the tail
// is then settled without backtracking: the greedy repeat gives back fillers
// until a digit follows, so the tail ends behind the last digit of the run
// of fillers that starts it, and needs at least six fillers before that
// digit.

#include <cstddef>
#include <string_view>

#include "sonaro/text/text_char_classes.h"
#include "sonaro/text/text_pattern_matchers.h"
#include "sonaro/core/profile.h"

namespace sonaro::text_matchers {
SONARO_PROFILE_BEGIN

namespace {

constexpr std::size_t min_fillers = 6;

bool is_filler(char c) { return c == '-' || text_chars::is_space(c) || text_chars::is_digit(c); }

// Where an optional item at `pos` leaves the reader: behind it first (the
// repeat is greedy), then still at `pos`.
struct optional_ends_t {
  std::size_t at[2];
  int count;
};

optional_ends_t optional_item(bool present, std::size_t pos) {
  return present ? optional_ends_t{{pos + 1, pos}, 2} : optional_ends_t{{pos, pos}, 1};
}

// Calls tail(p) for every reading of the head at `start`, p being where the
// tail begins, until tail answers an end other than npos; returns that end.
template <typename Tail>
std::size_t read_heads(std::string_view text, std::size_t start, Tail&& tail) {
  const std::size_t n = text.size();
  const auto is = [&](std::size_t i, char c) { return i < n && text[i] == c; };
  const auto digit = [&](std::size_t i) { return i < n && text_chars::is_digit(text[i]); };
  const auto blank = [&](std::size_t i) { return i < n && text_chars::is_space(text[i]); };

  std::size_t leads[3];
  int lead_count = 0;
  if (text[start] == '+') {
    std::size_t digits = 0;
    while (digits < 3 && digit(start + 1 + digits)) ++digits;
    for (std::size_t d = digits; d >= 1; --d) leads[lead_count++] = start + 1 + d;
  } else if (text[start] == '0' || text[start] == '7' || text[start] == '8') {
    leads[lead_count++] = start + 1;
  }

  for (int l = 0; l < lead_count; ++l) {
    const optional_ends_t after_blank = optional_item(blank(leads[l]), leads[l]);
    for (int b = 0; b < after_blank.count; ++b) {
      const std::size_t q2 = after_blank.at[b];
      const optional_ends_t after_open = optional_item(is(q2, '('), q2);
      for (int o = 0; o < after_open.count; ++o) {
        const std::size_t q3 = after_open.at[o];
        if (!digit(q3) || !digit(q3 + 1) || !digit(q3 + 2)) continue;
        const optional_ends_t after_close = optional_item(is(q3 + 3, ')'), q3 + 3);
        for (int c = 0; c < after_close.count; ++c) {
          const std::size_t end = tail(after_close.at[c]);
          if (end != npos) return end;
        }
      }
    }
  }
  return npos;
}

// The tail at a position, remembering the last run of fillers it scanned:
// a search asks about nearby positions of the same run again and again, and
// a run of any length is then scanned a bounded number of times.
class tail_finder_t {
 public:
  explicit tail_finder_t(std::string_view text) : text_(text) {}

  std::size_t end_at(std::size_t pos) {
    if (pos >= text_.size() || !is_filler(text_[pos])) return npos;
    if (!(run_begin_ <= pos && pos < run_end_)) scan_from(pos);
    if (last_digit_ == npos || last_digit_ < pos + min_fillers) return npos;
    return last_digit_ + 1;
  }

 private:
  void scan_from(std::size_t pos) {
    std::size_t end = pos;
    std::size_t last = npos;
    while (end < text_.size() && is_filler(text_[end])) {
      if (end == run_begin_) {  // the rest of the run is known
        if (last_digit_ != npos) last = last_digit_;
        end = run_end_;
        break;
      }
      if (text_chars::is_digit(text_[end])) last = end;
      ++end;
    }
    run_begin_ = pos;
    run_end_ = end;
    last_digit_ = last;
  }

  std::string_view text_;
  std::size_t run_begin_ = npos;  // [run_begin_, run_end_) are fillers, text_[run_end_] is not
  std::size_t run_end_ = 0;
  std::size_t last_digit_ = npos;  // the last digit of that run, npos when it has none
};

}  // namespace

bool phone_matches(std::string_view text) {
  if (text.empty()) return false;
  const std::size_t n = text.size();
  std::size_t fillers_from = n;  // text[fillers_from, n) are all fillers
  while (fillers_from > 0 && is_filler(text[fillers_from - 1])) --fillers_from;
  const bool ends_in_digit = text_chars::is_digit(text[n - 1]);
  const auto whole_tail = [&](std::size_t p) {
    return ends_in_digit && p >= fillers_from && n - p >= min_fillers + 1 ? n : npos;
  };
  return read_heads(text, 0, whole_tail) == n;
}

match_t phone_search(std::string_view text, std::size_t from) {
  tail_finder_t tails(text);
  const auto tail = [&](std::size_t p) { return tails.end_at(p); };
  for (std::size_t start = from; start < text.size(); ++start) {
    const std::size_t end = read_heads(text, start, tail);
    if (end != npos) return text_match_t{start, end - start};
  }
  return std::nullopt;
}

SONARO_PROFILE_END
}  // namespace sonaro::text_matchers
