#pragma once
// Numeric settings declared once per key: the key, whether it takes whole
// numbers and the range its reader can use, both bounds inclusive. Every
// reader of numeric keys (a processor type, a network layer type, a
// synthesis model) keeps one table of them, and reads through it: a key
// missing from the table is a programming error, not a silent read, and tests
// walk the tables to set each key to values outside its range.
//
// A value outside is refused with one line naming the key (or path), the text
// as written (quoted_value: escaped, cut when long) and the range.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The pairs: two numbers written "[lo,hi]", each in the range.
enum class setting_kind_t { integer, real, integer_pair, real_pair };

constexpr bool takes_whole_numbers(setting_kind_t kind) {
  return kind == setting_kind_t::integer || kind == setting_kind_t::integer_pair;
}
constexpr bool is_pair(setting_kind_t kind) {
  return kind == setting_kind_t::integer_pair || kind == setting_kind_t::real_pair;
}

struct numeric_setting_t {
  std::string_view key;
  setting_kind_t kind;
  double low;
  double high;
};

using numeric_settings_t = std::span<const numeric_setting_t>;

constexpr numeric_setting_t int_setting(std::string_view key, double low, double high) {
  return {key, setting_kind_t::integer, low, high};
}
constexpr numeric_setting_t real_setting(std::string_view key, double low, double high) {
  return {key, setting_kind_t::real, low, high};
}
constexpr numeric_setting_t int_pair_setting(std::string_view key, double low, double high) {
  return {key, setting_kind_t::integer_pair, low, high};
}
constexpr numeric_setting_t real_pair_setting(std::string_view key, double low, double high) {
  return {key, setting_kind_t::real_pair, low, high};
}

// One table of two: keys several readers share, then a reader's own.
template <std::size_t N, std::size_t M>
constexpr std::array<numeric_setting_t, N + M> joined_settings(const std::array<numeric_setting_t, N>& first,
                                                               const std::array<numeric_setting_t, M>& second) {
  std::array<numeric_setting_t, N + M> all{};
  for (std::size_t i = 0; i < N; ++i) all[i] = first[i];
  for (std::size_t i = 0; i < M; ++i) all[N + i] = second[i];
  return all;
}

// The declaration of `key`; sonaro::incorrect_use_exception when the table
// has none.
const numeric_setting_t& declared_setting(numeric_settings_t table, std::string_view key);

// "low .. high" as a refusal writes it.
std::string setting_range_text(const numeric_setting_t& setting);

// `text` as the setting reads it, inside its range. An integer (or an
// element of an integer pair) is one whole number (blanks around it, a sign,
// digits); a real is a decimal (string_to_float: digits and an optional
// point, no exponent) and finite.
// Anything else throws sonaro::runtime_exception
//   "<name>": "<text>" is outside <low> .. <high>, what this processor can use
// or "... is not an integer in <low> .. <high>", or checked_float's refusal
// followed by "; the range is <low> .. <high>".
double checked_setting(const numeric_setting_t& setting, const std::string& name, const std::string& text);

// checked_setting for an integer whose readers keep std::stoi's refusal of a
// text with no number at its start: std::invalid_argument "invalid stoi
// argument". Any other text is read as checked_setting reads it, so "12abc"
// or "3.5", which std::stoi would cut short, and a value beyond the int
// range are refused by name.
double checked_stoi_setting(const numeric_setting_t& setting, const std::string& name, const std::string& text);

// checked_setting for an already converted value (a number that came as a
// JSON number or a description token): refused with `text` as written.
void check_setting_value(const numeric_setting_t& setting, const std::string& name, const std::string& text,
                         double value);

SONARO_PROFILE_END
}  // namespace sonaro
