#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tts::io {

// The member `key` of `value` converted to T, or empty when value is not an
// object, has no such member, or the member is null. A member of another JSON
// type fails with the JSON library's type error.
template <typename T>
std::optional<T> get_optional(const nlohmann::json& value, const std::string& key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

}  // namespace tts::io
