#include "sonaro/core/fixed2_text.h"

#include <charconv>
#include <system_error>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void append_fixed2(std::string& out, float value) {
  // The largest float has 39 integer digits; with sign, point and decimals 43.
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                       std::chars_format::fixed, 2);
  if (ec != std::errc()) throw runtime_exception("Cannot format number with two decimals");
  out.append(text, end);
}

SONARO_PROFILE_END
}  // namespace sonaro
