#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace tts::io {

// A configuration setting that cannot be used, named with its value, as the
// component validators report it: Invalid "key" value: why.
inline std::string config_problem(std::string_view key, int64_t value, std::string_view why) {
  return "Invalid \"" + std::string(key) + "\" " + std::to_string(value) + ": " + std::string(why) + ".";
}

// Sizes derived from settings must come back within int, the layers' index
// type; sums of a few ints are formed in 64 bits.
inline bool fits_int(int64_t value) { return value >= 0 && value <= std::numeric_limits<int>::max(); }

// Whether the product of non-negative factors fits in int, multiplied with an
// overflow check at every step.
inline bool product_fits_int(std::initializer_list<int64_t> factors) {
  int64_t product = 1;
  for (int64_t factor : factors) {
    if (factor < 0 || __builtin_mul_overflow(product, factor, &product) || !fits_int(product)) return false;
  }
  return true;
}

}  // namespace tts::io
