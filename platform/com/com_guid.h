#pragma once
// Globally unique identifiers of classes, interfaces and categories, with
// their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace com {

namespace detail {
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Reads `digits` hex digits at `pos`; false when one is not a hex digit.
constexpr bool read_hex(std::string_view text, std::size_t pos, std::size_t digits,
                        std::uint32_t& value) {
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int d = hex_digit(text[pos + i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}
}  // namespace detail

// Parses the braced form; upper and lower case hex digits are accepted,
// nothing else (no missing braces, no blanks). Empty on any defect.
constexpr std::optional<GUID> parse_guid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
  GUID g;
  std::uint32_t v = 0;
  if (!detail::read_hex(text, 1, 8, v)) return std::nullopt;
  g.Data1 = v;
  if (!detail::read_hex(text, 10, 4, v)) return std::nullopt;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!detail::read_hex(text, 15, 4, v)) return std::nullopt;
  g.Data3 = static_cast<std::uint16_t>(v);
  constexpr std::size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!detail::read_hex(text, kByteAt[i], 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return g;
}

// A GUID constant from its text; a malformed text fails to compile.
consteval GUID guid(std::string_view text) {
  const std::optional<GUID> g = parse_guid(text);
  if (!g) throw std::invalid_argument("malformed GUID text");
  return *g;
}

// The braced form with upper-case hex digits.
std::string format_guid(const GUID& guid);

}  // namespace com

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t h = (std::uint64_t{g.Data1} << 32) ^ (std::uint64_t{g.Data2} << 16) ^ g.Data3;
    for (std::uint8_t b : g.Data4) h = h * 1099511628211ull ^ b;
    return static_cast<std::size_t>(h);
  }
};
