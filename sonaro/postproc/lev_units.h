#pragma once
// The units the quality check compares beyond words: characters and lemmas,
// each written as blank-separated tokens for lev_stats_t.

#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lem_dict;

// Every UTF-8 character except blanks, tabs and line feeds, each followed by
// one blank. Throws sonaro::runtime_exception "utf8_size() function not
// implemented yet" at a byte that starts no complete character.
std::string spaced_chars(const std::string& text);

// Every blank-separated word replaced by its lemma, each followed by one blank.
std::string lemmatize(const std::string& text, const lem_dict& dict);

SONARO_PROFILE_END
}  // namespace sonaro
