#pragma once

#include <string>
#include <vector>

namespace tts::normalizer {

// One node of a tagged text: a bare name, a quoted value or a group of fields.
struct TokenField {
  enum Kind : int { kBare = 0, kValue = 1, kGroup = 2 };

  explicit TokenField(std::string field_name) : name(std::move(field_name)) {}

  void set_value(std::string text);
  void set_children(std::vector<TokenField> fields);

  // The serialisation in parsed order; empty for a bare name.
  std::string to_string() const;

  int kind = kBare;
  std::string name;
  std::string value;                 // kValue only
  std::vector<TokenField> children;  // kGroup only
  int index = 0;                     // position among its siblings as parsed; orders the variants
};

}  // namespace tts::normalizer
