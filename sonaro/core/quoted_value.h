#pragma once
// A value from outside quoted in a refusal: escaped as visible_text escapes
// it, and cut when long, so that a megabyte setting gives a line of a few
// dozen bytes. A cut value shows its start and its length in bytes:
//   "1111111111...111..." (1000000 bytes)

#include <cstddef>
#include <string>
#include <string_view>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Values up to this many bytes are quoted whole.
inline constexpr std::size_t kQuotedValueBytes = 128;

// The text between double quotes; past kQuotedValueBytes its first 64 bytes
// (never half a UTF-8 sequence), "..." and the length.
std::string quoted_value(std::string_view text);

SONARO_PROFILE_END
}  // namespace sonaro
