/*
 * Reads a message's type as 32 signed bits, testing the range of each numeric form before
 * narrowing it.
 */
#include "tessaly/message_type.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace tessaly {

std::optional<std::int32_t> MessageType(const nlohmann::json& message) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (!message.is_object()) return std::nullopt;
  const auto it = message.find("type");
  if (it == message.end()) return std::nullopt;
  // Tested first because is_number_integer also holds for unsigned values, and one of 2^63 or more
  // would turn negative as int64.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < kMin || v > kMax) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (!it->is_number_float()) return std::nullopt;
  // Checked before the cast, which is undefined outside the range (and for NaN).
  const double v = std::trunc(it->get<double>());
  // A NaN makes both comparisons false and is refused; 2147483647.9 was truncated to 2147483647
  // and still fits.
  if (!(v >= kMin && v <= kMax)) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace tessaly
