#include "sonaro/core/string_to_float.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

float string_to_float(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < n && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i < n && text[i] == '+') ++i;
  float value = 0.0f;
  while (i < n && is_digit(text[i])) value = value * 10.0f + static_cast<float>(text[i++] - '0');
  float fraction = 0.0f;
  if (i < n && text[i] == '.') {
    ++i;
    float scale = 1.0f;
    while (i < n && is_digit(text[i])) {
      fraction = fraction * 10.0f + static_cast<float>(text[i++] - '0');
      scale = static_cast<float>(static_cast<double>(scale) * 0.1);
    }
    fraction = fraction * scale;
  }
  while (i < n && is_blank(text[i])) ++i;
  if (i < n) throw runtime_exception("Cannot convert string to float: val - '" + text + "'");
  const float result = fraction + value;
  return negative ? -result : result;
}

SONARO_PROFILE_END
}  // namespace sonaro
