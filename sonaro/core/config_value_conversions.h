#pragma once
// Conversions from configuration value text to typed values, shared by the
// typed getters of config_base_t.

#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// std::stoi in base 10 (leading blanks, a sign, digits; the rest ignored,
// so "12abc" gives 12). Throws std::invalid_argument "invalid stoi argument"
// without digits and std::out_of_range "stoi argument out of range" outside
// the int range.
int text_to_int(const std::string& text);

// The whole text as an int: blanks around it, an optional sign and at least
// one digit, nothing else. Throws std::invalid_argument for any other text
// ("3.5", "1e3", "12abc", "true") and std::out_of_range outside the int
// range, both naming `name` and the text as written.
int checked_int(const std::string& name, const std::string& text);

// Throws sonaro::runtime_exception naming `name` and `text` unless `value`,
// converted from `text`, is finite (long digit runs overflow to an infinity
// or a NaN); the message says which digits are too many.
float checked_finite(const std::string& name, const std::string& text, float value);

// `text` through string_to_float, refused as checked_finite refuses; a text
// the parser refuses throws sonaro::runtime_exception naming `name` too.
float checked_float(const std::string& name, const std::string& text);

// True only for "yes", "YES", "true" and "True"; everything else is false.
bool text_to_bool(const std::string& text);

// "FILE" 0, "VAD" 1, "STREAM" 2, "STREAMER" 3, "SW_STREAMER" 4, otherwise -1.
int text_to_task_mode(const std::string& text);

// The non-empty ","-separated pieces of a text such as "[1,2]", every "["
// and "]" dropped. Pairs are read only through config_base_t::get_float_pair
// and the declared readers (setting_reader.h), which see their paths.
std::vector<std::string> bracketless_pieces(const std::string& text);

// Floats from a text such as "[0.1,0.2,0.3]", one per ","-separated piece.
// Throws sonaro::runtime_exception for a malformed number.
std::vector<float> text_to_float_list(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
