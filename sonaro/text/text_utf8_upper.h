#pragma once
// Upper-casing of Latin and Russian Cyrillic letters, byte-wise in place:
// а..я become А..Я and ё becomes Ё (kept distinct from Е); single bytes go
// through toupper of the "C" locale; every other byte stays.

#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void utf8_to_upper(std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
