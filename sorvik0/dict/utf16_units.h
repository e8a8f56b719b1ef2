#pragma once
// UTF-8 text as UTF-16 code units and back, for the grapheme rules, whose
// keys are single code units.

#include <string>
#include <string_view>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Standard decoding; a malformed, overlong or truncated sequence, an encoded
// surrogate or a code point above U+10FFFF throws std::range_error
// "bad conversion". Code points above U+FFFF become surrogate pairs.
std::u16string utf8_to_utf16(std::string_view text);

// One code unit as UTF-8; a lone surrogate, which has no UTF-8 form, becomes
// U+FFFD.
std::string utf16_unit_to_utf8(char16_t unit);

SONARO_PROFILE_END
}  // namespace sonaro
