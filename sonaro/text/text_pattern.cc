/*
 * Hands each call to the matcher function for the pattern's kind, so a pattern object holds no
 * more than an enum value. Whole-text matching and searching switch over the same kinds
 * separately, and a new kind needs a case in both.
 */
#include "sonaro/text/text_pattern.h"

#include "sonaro/text/text_pattern_matchers.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool text_pattern_t::matches(std::string_view text) const {
  using namespace text_matchers;
  switch (kind_) {
    case kind_t::none: return false;
    case kind_t::phone: return phone_matches(text);
    case kind_t::date: return date_matches(text);
    case kind_t::digit: return digit_matches(text);
    case kind_t::url: return url_matches(text);
    case kind_t::email: return email_matches(text);
    case kind_t::ru_word: return ru_word_matches(text);
    case kind_t::en_word: return en_word_matches(text);
  }
  // Every enumerator returns above. Leaving out a default label lets the compiler warn when a kind
  // has no case.
  return false;
}

std::optional<text_match_t> text_pattern_t::search(std::string_view text, std::size_t from) const {
  using namespace text_matchers;
  // A start equal to the size is allowed and searches an empty tail. The matchers below can rely
  // on from <= text.size().
  if (from > text.size()) return std::nullopt;
  switch (kind_) {
    case kind_t::none: return std::nullopt;
    case kind_t::phone: return phone_search(text, from);
    case kind_t::date: return date_search(text, from);
    case kind_t::digit: return digit_search(text, from);
    case kind_t::url: return url_search(text, from);
    case kind_t::email: return email_search(text, from);
    case kind_t::ru_word: return ru_word_search(text, from);
    case kind_t::en_word: return en_word_search(text, from);
  }
  return std::nullopt;
}

SONARO_PROFILE_END
}  // namespace sonaro
