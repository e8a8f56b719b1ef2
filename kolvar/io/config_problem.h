#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tts::io {

// A configuration setting that cannot be used, named with its value, as the
// component validators report it: Invalid "key" value: why.
inline std::string config_problem(std::string_view key, int64_t value, std::string_view why) {
  return "Invalid \"" + std::string(key) + "\" " + std::to_string(value) + ": " + std::string(why) + ".";
}

// Sizes derived from settings are summed and multiplied in 64 bits and must
// come back within int, the layers' index type.
inline bool fits_int(int64_t value) { return value >= 0 && value <= std::numeric_limits<int>::max(); }

}  // namespace tts::io
