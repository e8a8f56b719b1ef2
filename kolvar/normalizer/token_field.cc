/*
 * Sets a field's content together with its kind, and writes the field back as tagged text by
 * recursing through groups.
 */
#include "kolvar/normalizer/token_field.h"

#include <utility>

namespace tts::normalizer {

void TokenField::set_value(std::string text) {
  value = std::move(text);
  kind = kValue;
}

void TokenField::set_children(std::vector<TokenField> fields) {
  children = std::move(fields);
  kind = kGroup;
}

std::string TokenField::to_string() const {
  switch (kind) {
    case kValue:
      // The value goes out unescaped, since the parser ends it at the first quote.
      return name + ": \"" + value + "\"";
    case kGroup: {
      std::string out = name + " {";
      for (const TokenField& child : children) out += " " + child.to_string();
      return out + " }";
    }
    default:
      return {};
  }
}

}  // namespace tts::normalizer
