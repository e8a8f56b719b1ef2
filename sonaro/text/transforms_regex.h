#pragma once
// The fixed text patterns of the transforms and the language-model
// extension (see text_pattern.h for each pattern and its matching rules).
// Immutable after construction and held by shared pointer; its owners read
// the fields directly, from any number of threads at once.

#include <cstdint>
#include <map>

#include "sonaro/text/text_pattern.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class transforms_regex_t {
 public:
  transforms_regex_t();

  text_pattern_t phone;  // telephone number: matched whole, or searched in phrases
  text_pattern_t date;   // day, month and year separated by ".", "/" or "-"
  text_pattern_t digit;  // one decimal digit
  text_pattern_t url;    // web address, case-insensitive
  text_pattern_t email;  // e-mail address
  // The word pattern of each language id (see language_id.h): empty
  // patterns for lang_undefined and lang_multi, Russian and Latin letters
  // for lang_ru_ru and lang_en_us.
  std::map<std::int32_t, text_pattern_t> lang_words;
};

SONARO_PROFILE_END
}  // namespace sonaro
