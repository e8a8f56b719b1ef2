#include "sonaro/core/string_to_float.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One more digit of a part, each operation rounded to float. The legacy
// generation adds the character's code and takes 48 away again, which
// rounds differently once the part outgrows the float mantissa.
float append_digit(float part, char digit) {
#if SONARO_LEGACY
  const float shifted = part * 10.0f + static_cast<float>(static_cast<unsigned char>(digit));
  return shifted - 48.0f;
#else
  return part * 10.0f + static_cast<float>(digit - '0');
#endif
}

// The legacy generation takes a "-" only as the very first byte of the text.
bool minus_at(const std::string& text, size_t i) {
#if SONARO_LEGACY
  return i == 0 && !text.empty() && text[0] == '-';
#else
  return i < text.size() && text[i] == '-';
#endif
}

}  // namespace

float string_to_float(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_blank(text[i])) ++i;
  bool negative = false;
  if (minus_at(text, i)) {
    negative = true;
    ++i;
  }
  if (i < n && text[i] == '+') ++i;
  float value = 0.0f;
  while (i < n && is_digit(text[i])) value = append_digit(value, text[i++]);
  float fraction = 0.0f;
  if (i < n && text[i] == '.') {
    ++i;
    float scale = 1.0f;
    while (i < n && is_digit(text[i])) {
      fraction = append_digit(fraction, text[i++]);
      scale = static_cast<float>(static_cast<double>(scale) * 0.1);
    }
    fraction = fraction * scale;
  }
  while (i < n && is_blank(text[i])) ++i;
  if (i < n) throw runtime_exception("Cannot convert string to float: val - '" + visible_text(text) + "'");
  const float result = fraction + value;
  return negative ? -result : result;
}

SONARO_PROFILE_END
}  // namespace sonaro
