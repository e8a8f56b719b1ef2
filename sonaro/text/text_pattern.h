#pragma once
// One of the fixed text patterns of the transforms (telephone numbers,
// dates, digits, web and e-mail addresses, words of a language), matched by
// a hand-written matcher with the semantics of the ECMAScript expression it
// stands for:
//
//   phone    (\+[0-9]{1,3}\s?[(]?[0-9]{3}[)]?[\-\s\d]{6,}\d)|
//            ([078]\s?[(]?[0-9]{3}[)]?[\-\s\d]{6,}\d)
//   date     \d{1,2}[\.\/-]\d{1,2}[\.\/-]\d{2,4}
//   digit    \d
//   url      (http(s)?:\/\/.)?(www\.)?[-a-zA-Z0-9@:%._\+~#=]{1,256}\.[a-z]{2,6}
//            ([-a-zA-Z0-9@:%_\+.~#?&\/=]*), case-insensitive
//   email    \S+@\S+\.\S+
//   ru_word  [а-яА-ЯёЁ-]+ over UTF-8 characters (a letter is its two-byte
//            sequence; other bytes never match)
//   en_word  [a-zA-Z-']+
//
// Character classes are those of the "C" locale: \d is 0-9, \s is blank,
// tab, line feed, vertical tab, form feed and carriage return, "." is any
// byte but line feed and carriage return.
//
// A recursive regular-expression engine needs stack in proportion to the
// length it matches, so client text (phrase lists, vocabulary words) of any
// length would overflow it; these matchers use constant stack and linear
// time (url: at most 256 steps per start position).
//
// Immutable; any number of threads may match one pattern at once.

#include <cstddef>
#include <optional>
#include <string_view>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// A match found by search: byte offset into the searched text and length.
struct text_match_t {
  std::size_t position = 0;
  std::size_t length = 0;
  friend bool operator==(const text_match_t&, const text_match_t&) = default;
};

class text_pattern_t {
 public:
  enum class kind_t { none, phone, date, digit, url, email, ru_word, en_word };

  // An empty pattern: matches nothing, not even an empty text.
  text_pattern_t() = default;
  explicit text_pattern_t(kind_t kind) : kind_(kind) {}

  kind_t kind() const { return kind_; }
  bool empty() const { return kind_ == kind_t::none; }

  // True when the whole text matches.
  bool matches(std::string_view text) const;
  // True when the pattern occurs somewhere in the text.
  bool contains(std::string_view text) const { return search(text).has_value(); }
  // The first match at or after `from`, as a regular-expression search of
  // text[from, end) would report it: leftmost start, and at that start the
  // match the expression prefers (greedy repeats, first alternative first).
  std::optional<text_match_t> search(std::string_view text, std::size_t from = 0) const;

 private:
  kind_t kind_ = kind_t::none;
};

SONARO_PROFILE_END
}  // namespace sonaro
