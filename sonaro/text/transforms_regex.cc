/*
 * Builds the fixed set of text patterns, one for each pattern kind used.
 */
#include "sonaro/text/transforms_regex.h"

#include "sonaro/text/language_id.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

using kind = text_pattern_t::kind_t;

// The undefined and multi ids get default-constructed patterns, so a lookup by either still finds
// an entry.
transforms_regex_t::transforms_regex_t()
    : phone(kind::phone),
      date(kind::date),
      digit(kind::digit),
      url(kind::url),
      email(kind::email),
      lang_words{{lang_undefined, text_pattern_t()},
                 {lang_multi, text_pattern_t()},
                 {lang_ru_ru, text_pattern_t(kind::ru_word)},
                 {lang_en_us, text_pattern_t(kind::en_word)}} {}

SONARO_PROFILE_END
}  // namespace sonaro
