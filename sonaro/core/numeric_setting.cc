/*
 * Turns the text of a numeric setting into a double and refuses what the setting's declaration
 * does not allow. checked_setting picks the whole-number or the decimal reader by the setting's
 * kind, then passes the result to check_setting_value, which also serves callers that already hold
 * a number. checked_stoi_setting tests how the text starts before joining the same path. Range and
 * whole-number refusals are worded in refuse, while decimal ones keep checked_float's text and add
 * the range.
 */
#include "sonaro/core/numeric_setting.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/quoted_value.h"
#include "sonaro/core/config_value_conversions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

[[noreturn]] void refuse(const numeric_setting_t& setting, const std::string& name, const std::string& text,
                         const char* problem) {
  // The first letter of problem picks the ending: "outside" gets the extra clause, "not an integer
  // in" does not. A new wording that starts with "o" would get it too.
  throw runtime_exception("\"" + name + "\": " + quoted_value(text) + " is " + problem + " " +
                          setting_range_text(setting) + (*problem == 'o' ? ", what this processor can use" : ""));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

double whole_number(const numeric_setting_t& setting, const std::string& name, const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last && is_blank(*first)) ++first;
  while (last > first && is_blank(last[-1])) --last;
  // from_chars takes a "-" but no "+".
  if (first < last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  // 64 bits wide, so that "3000000000" still converts and is then judged against the setting's own
  // bounds.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // Tested before overflow, so a text of too many digits followed by a letter is reported as not
  // an integer. Empty or blank text also ends here, as from_chars finds no digits.
  if (error == std::errc::invalid_argument || end != last) refuse(setting, name, text, "not an integer in");
  if (error != std::errc()) refuse(setting, name, text, "outside");
  return static_cast<double>(value);
}

// The float getters' refusal (not decimal, not finite: too many digits),
// with the range.
double decimal_number(const numeric_setting_t& setting, const std::string& name, const std::string& text) {
  try {
    return checked_float(name, text);
  } catch (const runtime_exception& e) {
    throw runtime_exception(std::string(e.what()) + "; the range is " + setting_range_text(setting));
  }
}

}  // namespace

const numeric_setting_t& declared_setting(numeric_settings_t table, std::string_view key) {
  for (const numeric_setting_t& setting : table)
    if (setting.key == key) return setting;
  throw incorrect_use_exception("numeric setting \"" + std::string(key) + "\" is read but not declared");
}

std::string setting_range_text(const numeric_setting_t& setting) {
  char text[80];
  if (takes_whole_numbers(setting.kind))
    std::snprintf(text, sizeof text, "%.0f .. %.0f", setting.low, setting.high);
  else
    std::snprintf(text, sizeof text, "%g .. %g", setting.low, setting.high);
  return text;
}

void check_setting_value(const numeric_setting_t& setting, const std::string& name, const std::string& text,
                         double value) {
  // Matters for numbers converted elsewhere, such as 2.5; what whole_number returns has no
  // fraction.
  if (takes_whole_numbers(setting.kind) && value != std::trunc(value))
    refuse(setting, name, text, "not an integer in");
  // NaN fails both comparisons.
  if (!(value >= setting.low && value <= setting.high)) refuse(setting, name, text, "outside");
}

double checked_setting(const numeric_setting_t& setting, const std::string& name, const std::string& text) {
  const double value = takes_whole_numbers(setting.kind) ? whole_number(setting, name, text)
                                                         : decimal_number(setting, name, text);
  check_setting_value(setting, name, text, value);
  return value;
}

double checked_stoi_setting(const numeric_setting_t& setting, const std::string& name, const std::string& text) {
  // std::stoi's start: blanks (as isspace), a sign, then a digit.
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  // "+-5" stops here, since only one sign is skipped. "\f5" passes, as isspace accepts the form
  // feed, but is_blank does not, so whole_number then refuses it by name.
  if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
    throw std::invalid_argument("invalid stoi argument");
  return checked_setting(setting, name, text);
}

SONARO_PROFILE_END
}  // namespace sonaro
