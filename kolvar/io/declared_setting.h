#pragma once

#include <map>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kolvar/io/json_setting.h"

namespace tts::io {

// One numeric key of a model's configuration and the values it may take, both
// ends included. Every model lists its numeric keys in one table and reads them
// only through read_declared, so a key is never read without its range.
struct DeclaredSetting {
  enum class Kind { Integer, Real };
  const char* key;
  Kind kind;
  double min;
  double max;
};

using SettingTable = std::span<const DeclaredSetting>;

// The entry of `key`; a key missing from the table is a programming error
// (std::logic_error), so an undeclared read fails in every test that loads the model.
const DeclaredSetting& declared(SettingTable table, std::string_view key);

// Throws TTSException when `value` lies outside the range of `setting`:
// Invalid "key" 1e+30: must be an integer from 1 to 65536. `what` names the
// value instead of "key" when given (a map's entry: "a" in "key").
void check_declared(const DeclaredSetting& setting, const nlohmann::json& value, double number,
                    const std::string& what = "");

namespace declared_detail {
template <typename T>
struct is_name_map : std::false_type {};
template <typename U>
struct is_name_map<std::map<std::string, U>> : std::true_type {};

// One number of `setting`, named `what` in a refusal.
template <typename T>
T declared_number(const DeclaredSetting& setting, const nlohmann::json& value, const std::string& what) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "only numbers carry a range");
  if (!value.is_number()) json_setting_detail::wrong_type(value, "number", what);
  // Checked as a double first, so a real beyond T is refused by its range, not cast.
  check_declared(setting, value, value.get<double>(), what);
  return json_as<T>(value, what);
}
}  // namespace declared_detail

// Reads `value` as T (as json_as does) and checks it against the key's range;
// a list is checked item by item, a map of names to numbers value by value.
template <typename T>
T declared_as(SettingTable table, std::string_view key, const nlohmann::json& value) {
  const DeclaredSetting& setting = declared(table, key);
  const std::string what = "\"" + std::string(key) + "\"";
  if constexpr (json_setting_detail::is_vector<T>::value) {
    if (!value.is_array()) json_setting_detail::wrong_type(value, "array", what);
    T items;
    items.reserve(value.size());
    for (const nlohmann::json& item : value) items.push_back(declared_as<typename T::value_type>(table, key, item));
    return items;
  } else if constexpr (declared_detail::is_name_map<T>::value) {
    if (!value.is_object()) json_setting_detail::wrong_type(value, "object", what);
    T entries;
    for (const auto& entry : value.items()) {
      entries.emplace(entry.key(), declared_detail::declared_number<typename T::mapped_type>(
                                       setting, entry.value(), "\"" + entry.key() + "\" in " + what));
    }
    return entries;
  } else {
    return declared_detail::declared_number<T>(setting, value, what);
  }
}

// `field` replaced by the member `key` of `object` when present.
template <typename T>
void read_declared(const nlohmann::json& object, SettingTable table, const char* key, T& field) {
  const auto it = object.find(key);
  if (it != object.end()) field = declared_as<T>(table, key, *it);
}

// The member `key`, which must be there (the library's out_of_range 403).
template <typename T>
T required_declared(const nlohmann::json& object, SettingTable table, const char* key) {
  return declared_as<T>(table, key, object.at(key));
}

}  // namespace tts::io
