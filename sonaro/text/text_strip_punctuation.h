#pragma once
// Removes the engine's punctuation characters . _ ' " , ! ? ; : ` from a
// word, walking from its end: only the trailing ones with `trailing_only`,
// every one otherwise. The engine's remove_punctuation under the name the
// language-model extension and the text transforms use.

#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void strip_punctuation(std::string& text, bool trailing_only);

SONARO_PROFILE_END
}  // namespace sonaro
