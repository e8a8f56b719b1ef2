#pragma once
// The matcher of each pattern kind, one file each; text_pattern_t
// dispatches to them. Internal to the text module.

#include <cstddef>
#include <optional>
#include <string_view>

#include "sonaro/text/text_pattern.h"
#include "sonaro/core/profile.h"

namespace sonaro::text_matchers {
SONARO_PROFILE_BEGIN

inline constexpr std::size_t npos = std::string_view::npos;

using match_t = std::optional<text_match_t>;

bool phone_matches(std::string_view text);
match_t phone_search(std::string_view text, std::size_t from);

bool date_matches(std::string_view text);
match_t date_search(std::string_view text, std::size_t from);

bool url_matches(std::string_view text);
match_t url_search(std::string_view text, std::size_t from);

bool email_matches(std::string_view text);
match_t email_search(std::string_view text, std::size_t from);

// digit, ru_word and en_word: one class of characters, once or repeated.
bool digit_matches(std::string_view text);
match_t digit_search(std::string_view text, std::size_t from);
bool ru_word_matches(std::string_view text);
match_t ru_word_search(std::string_view text, std::size_t from);
bool en_word_matches(std::string_view text);
match_t en_word_search(std::string_view text, std::size_t from);

SONARO_PROFILE_END
}  // namespace sonaro::text_matchers
