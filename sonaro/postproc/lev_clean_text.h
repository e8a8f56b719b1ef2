#pragma once
// Normalisation of the texts the quality check compares: dashes, guillemets
// and ellipses, line breaks and sentence marks become blanks; in a reference,
// "<...>" annotations and words from a "#" or ":" on are dropped. The
// legacy profile leaves the wide marks and "-" alone and drops the "#" and
// ":" spans from hypotheses too.

#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum class lev_text_mode { reference, hypothesis };

// In place. Leading blanks never reach the output; repeated and trailing
// blanks stay (the comparison splits at runs of blanks).
void lev_clean_text(std::string& text, lev_text_mode mode);

SONARO_PROFILE_END
}  // namespace sonaro
