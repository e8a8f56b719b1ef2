#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kolvar/io/tts_exception.h"

namespace tts::io {

// Settings of a model's configuration, read through one checked conversion.
// The JSON library's own wraps 4294967302 to 6, takes 3.5 as 3 and true as 1,
// and overflows on 1e300. Here every integer, also inside arrays and maps,
// must be integral (3.0 is 3) and within its type; `what` names the setting,
// quoted ("\"sr\""; "\"a\" in \"speakers_map\"" for a map entry).
//
// A value of a JSON type without numbers is the library's type error 302,
// its text followed by the setting and the value (type must be number, but
// is string: "sr" "7"). Any other refusal is TTSException (Invalid "sr"
// 1e+300: must be an integer from -2147483648 to 2147483647.), the value as
// the library writes it. Settings holding no integer convert as the library
// converts them.
template <typename T>
T json_as(const nlohmann::json& value, const std::string& what);

// `field` replaced by the member `key` of `object` when present; null is a
// wrong type, not an absent key (as the library's json::value reads it).
template <typename T>
void read_setting(const nlohmann::json& object, const char* key, T& field) {
  const auto it = object.find(key);
  if (it != object.end()) field = json_as<T>(*it, "\"" + std::string(key) + "\"");
}

// The member `key`, which must be there (the library's out_of_range 403).
template <typename T>
T required_setting(const nlohmann::json& object, const char* key) {
  return json_as<T>(object.at(key), "\"" + std::string(key) + "\"");
}

namespace json_setting_detail {

template <typename T>
struct bears_integers : std::bool_constant<std::is_integral_v<T> && !std::is_same_v<T, bool>> {};
template <typename U>
struct bears_integers<std::vector<U>> : bears_integers<U> {};
template <typename U>
struct bears_integers<std::map<std::string, U>> : bears_integers<U> {};
template <typename U>
struct bears_integers<std::unordered_map<std::string, U>> : bears_integers<U> {};

template <typename T>
struct is_vector : std::false_type {};
template <typename U>
struct is_vector<std::vector<U>> : std::true_type {};

[[noreturn]] inline void wrong_type(const nlohmann::json& value, std::string_view wanted, const std::string& what) {
  throw nlohmann::json::type_error::create(
      302, "type must be " + std::string(wanted) + ", but is " + value.type_name() + ": " + what + " " + value.dump(),
      &value);
}

template <typename T>
T integer_of(const nlohmann::json& value, const std::string& what) {
  const auto refuse = [&] {
    throw TTSException("Invalid " + what + " " + value.dump() + ": must be an integer from " +
                       std::to_string(std::numeric_limits<T>::min()) + " to " +
                       std::to_string(std::numeric_limits<T>::max()) + ".");
  };
  if (value.is_number_unsigned()) {
    const auto v = value.get<nlohmann::json::number_unsigned_t>();
    if (!std::in_range<T>(v)) refuse();
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<nlohmann::json::number_integer_t>();
    if (!std::in_range<T>(v)) refuse();
    return static_cast<T>(v);
  }
  if (value.is_number_float()) {
    // A float of an integral value within T (3.0) is that integer.
    const double v = value.get<double>();
    const double below = static_cast<double>(std::numeric_limits<T>::min());
    const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (!(v >= below && v < above) || std::trunc(v) != v) refuse();
    return static_cast<T>(v);
  }
  wrong_type(value, "number", what);
}

}  // namespace json_setting_detail

template <typename T>
T json_as(const nlohmann::json& value, const std::string& what) {
  using namespace json_setting_detail;
  if constexpr (!bears_integers<T>::value) {
    return value.get<T>();
  } else if constexpr (std::is_integral_v<T>) {
    return integer_of<T>(value, what);
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) wrong_type(value, "array", what);
    T items;
    items.reserve(value.size());
    for (const nlohmann::json& item : value) items.push_back(json_as<typename T::value_type>(item, what));
    return items;
  } else {
    // An array of pairs would convert to a map as well; only an object is one here.
    if (!value.is_object()) wrong_type(value, "object", what);
    T entries;
    for (const auto& entry : value.items()) {
      entries.emplace(entry.key(), json_as<typename T::mapped_type>(entry.value(), "\"" + entry.key() + "\" in " + what));
    }
    return entries;
  }
}

}  // namespace tts::io
