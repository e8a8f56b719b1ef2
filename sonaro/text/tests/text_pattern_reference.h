#pragma once
// The ECMAScript expressions the pattern matchers stand for, compiled by the
// standard library's regular-expression engine: the independent reference
// the matchers are compared with, on short texts only (that engine recurses
// once per matched character).

#include <regex>
#include <string>

#include "sonaro/text/text_pattern.h"

namespace sonaro::testing {

inline std::regex reference_regex(text_pattern_t::kind_t kind) {
  using kind_t = text_pattern_t::kind_t;
  const auto ecma = std::regex::ECMAScript;
  switch (kind) {
    case kind_t::phone:
      return std::regex(R"((\+[0-9]{1,3}\s?[(]?[0-9]{3}[)]?[\-\s\d]{6,}\d)|([078]\s?[(]?[0-9]{3}[)]?[\-\s\d]{6,}\d))",
                        ecma);
    case kind_t::date:
      return std::regex(R"(\d{1,2}[\.\/-]\d{1,2}[\.\/-]\d{2,4})", ecma);
    case kind_t::digit:
      return std::regex(R"(\d)", ecma);
    case kind_t::url:
      return std::regex(
          R"((http(s)?:\/\/.)?(www\.)?[-a-zA-Z0-9@:%._\+~#=]{1,256}\.[a-z]{2,6}([-a-zA-Z0-9@:%_\+.~#?&\/=]*))",
          ecma | std::regex::icase);
    case kind_t::email:
      return std::regex(R"(\S+@\S+\.\S+)", ecma);
    case kind_t::ru_word:
      // [а-яА-ЯёЁ-]+ spelled as the UTF-8 byte sequences of its characters.
      return std::regex("(?:\xD0[\x81\x90-\xBF]|\xD1[\x80-\x8F\x91]|-)+", ecma);
    case kind_t::en_word:
      return std::regex("[a-zA-Z-']+", ecma);
    case kind_t::none:
      break;
  }
  return std::regex();
}

}  // namespace sonaro::testing
