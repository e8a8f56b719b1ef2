/*
 * Hands both arguments unchanged to remove_punctuation, so the two names cannot drift apart in
 * behaviour.
 */
#include "sonaro/text/text_strip_punctuation.h"

#include "sonaro/core/text_constants.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void strip_punctuation(std::string& text, bool trailing_only) { remove_punctuation(text, trailing_only); }

SONARO_PROFILE_END
}  // namespace sonaro
