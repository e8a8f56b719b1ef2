#pragma once
// Model and component versions, written "v.<major>.<minor>.<patch>".

#include <compare>
#include <cstdint>
#include <string>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct model_version_t {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;

  // "v." and the three numbers joined by ".", e.g. "v.1.0.0".
  std::string to_text() const;
  // Compares major, then minor, then patch.
  auto operator<=>(const model_version_t&) const = default;
};

// Four "."-separated pieces; the first (the "v") is not examined, the others
// go through text_to_int. Throws sonaro::incorrect_use_exception
// "can't parse Version from config" for any other piece count, and
// std::invalid_argument / std::out_of_range as text_to_int does.
model_version_t parse_model_version(const std::string& text);

SONARO_PROFILE_END
}  // namespace sonaro
