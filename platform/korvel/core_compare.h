#pragma once

#include <cstddef>

#include "platform/korvel/korvel_api.h"

namespace core {

// Compares two counted texts ignoring the case of ASCII letters: 0 when
// they match over their full lengths, otherwise negative or positive as the
// first differing (folded) byte, or the shorter text, comes first.
KORVEL_API int compare_nocase(const char* a, std::size_t a_length, const char* b,
                              std::size_t b_length);

}  // namespace core
