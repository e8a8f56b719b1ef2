#pragma once
#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Appends `value` with two decimals, as printf's "%.2f" writes it (rounded
// exactly, "nan", "-inf", no grouping). Independent of every locale, and no
// stream is built: result texts format each word's score on every message.
void append_fixed2(std::string& out, float value);

SONARO_PROFILE_END
}  // namespace sonaro
