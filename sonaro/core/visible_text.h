#pragma once
// Raw input quoted in a message: control bytes (and DEL) written as \xNN, so
// that a NUL does not cut the message short and an escape sequence does not
// garble the log. Tabs and line feeds, which values of several lines hold,
// stay as they are, as do all other bytes, UTF-8 included.

#include <string>
#include <string_view>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string visible_text(std::string_view text);

SONARO_PROFILE_END
}  // namespace sonaro
