#pragma once
// A value handed to the platform's settings store. The sound services only
// store texts, so a value is a text (the empty text for a default value).

#include <utility>

#include "vesk/string/basic_string.h"

namespace core {

class Value {
 public:
  Value() = default;
  explicit Value(vesk::BasicString<char16_t> text) : text_(std::move(text)) {}

  const vesk::BasicString<char16_t>& text() const { return text_; }

  friend bool operator==(const Value& a, const Value& b) { return a.text_ == b.text_; }

 private:
  vesk::BasicString<char16_t> text_;
};

}  // namespace core
