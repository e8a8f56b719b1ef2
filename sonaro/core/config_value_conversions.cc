/*
 * Turns setting text into integers, floats, booleans, task modes and lists. The checked functions
 * refuse a text they cannot take whole and name the setting in the message, while text_to_int and
 * text_to_float_list know no name to report. checked_float parses first and then passes the number
 * through checked_finite, which asks overflow_cause for the reason when the result is infinite or
 * NaN. Nothing is kept between calls.
 */
#include "sonaro/core/config_value_conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/core/quoted_value.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Why a decimal text read as infinity or NaN. The parser gathers the
// fraction's digits as one whole number before scaling it, so more than 38
// of them overflow a float even when the value is small.
std::string overflow_cause(const std::string& text) {
  constexpr size_t kFractionDigits = 38;
  size_t fraction = 0;  // the longest digit run after a point
  // Each search resumes just after the previous point, so a text with several numbers is covered:
  // "0.5,0.125" has runs of 1 and 3 digits, and 3 is kept.
  for (size_t point = text.find('.'); point != std::string::npos; point = text.find('.', point + 1)) {
    size_t end = point + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    fraction = std::max(fraction, end - point - 1);
  }
  if (fraction > kFractionDigits)
    return std::to_string(fraction) + " digits after the point, more than the " + std::to_string(kFractionDigits) +
           " a float setting can take";
  return "beyond the float range (about 3.4e38)";
}

}  // namespace

int text_to_int(const std::string& text) {
  // The standard library's own messages vary; the engine's are fixed.
  try {
    return std::stoi(text);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  }
}

// Trims by moving two pointers, without copying the text. A leading "+" is skipped only when
// something other than "-" follows, since skipping it in "+-5" would let the text pass as -5.
int checked_int(const std::string& name, const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last && blank(*first)) ++first;
  while (last > first && blank(last[-1])) --last;
  // from_chars takes a "-" but no "+".
  if (first < last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  int value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  const std::string quoted = "\"" + name + "\": " + quoted_value(text);
  // This test must come before the range test: for "99999999999x" from_chars reports overflow but
  // stops at the "x", and the text is refused as no integer. An empty or blank text also ends
  // here, as from_chars finds no digit.
  if (error == std::errc::invalid_argument || end != last) throw std::invalid_argument(quoted + " is not an integer");
  if (error != std::errc()) throw std::out_of_range(quoted + " is outside the int range");
  return value;
}

float checked_finite(const std::string& name, const std::string& text, float value) {
  if (std::isfinite(value)) return value;
  throw runtime_exception("\"" + name + "\": " + quoted_value(text) + " is not a finite number: " + overflow_cause(text));
}

float checked_float(const std::string& name, const std::string& text) {
  float value = 0.0f;
  try {
    value = string_to_float(text);
  } catch (const runtime_exception&) {
    throw runtime_exception("\"" + name + "\": " + quoted_value(text) +
                            " is not a decimal number (digits with an optional point, no exponent)");
  }
  // Stays outside the try block, so the exception checked_finite throws keeps its own message
  // about the overflow.
  return checked_finite(name, text, value);
}

std::vector<std::string> bracketless_pieces(const std::string& text) {
  std::vector<std::string> pieces = split_string(text, ",");
  // Brackets go after the split and wherever they stand in a piece: "[1,2]" splits into "[1" and
  // "2]", which become "1" and "2".
  for (auto& piece : pieces) std::erase_if(piece, [](char c) { return c == '[' || c == ']'; });
  return pieces;
}

bool text_to_bool(const std::string& text) {
  return text == "yes" || text == "YES" || text == "true" || text == "True";
}

int text_to_task_mode(const std::string& text) {
  static const char* const modes[] = {"FILE", "VAD", "STREAM", "STREAMER", "SW_STREAMER"};
  for (int mode = 0; mode < 5; ++mode) {
    // The position in the table is the returned mode, so reordering the names changes their
    // numbers, and a new name needs the loop bound raised too.
    if (text == modes[mode]) return mode;
  }
  return -1;
}

std::vector<float> text_to_float_list(const std::string& text) {
  std::vector<float> values;
  for (const auto& piece : bracketless_pieces(text)) values.push_back(string_to_float(piece));
  return values;
}

SONARO_PROFILE_END
}  // namespace sonaro
