#pragma once
// Text conversion between the engine's UTF-8 and the platform's UTF-16.
// Malformed input never fails: each maximal ill-formed part of a UTF-8
// sequence, and each unpaired surrogate of UTF-16, becomes U+FFFD.
// Stateless; thread-safe.

#include <string>
#include <string_view>

#include "platform/korvel/korvel_api.h"
#include "vesk/string/basic_string.h"

namespace core {

class KORVEL_API Converter {
 public:
  // The UTF-8 converter: Converter::utf8().widen(text).
  static const Converter& utf8();
  // UTF-16 to UTF-8 in one call, the same as utf8().narrow(text).
  static std::string utf8(std::u16string_view text);

  // UTF-8 to UTF-16.
  vesk::BasicString<char16_t> widen(std::string_view text) const;
  std::u16string widenToStd(std::string_view text) const;
  // UTF-16 to UTF-8.
  std::string narrow(std::u16string_view text) const;
};

}  // namespace core
