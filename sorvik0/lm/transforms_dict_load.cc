// The legacy numbers-to-words dictionary: the sections up to "MORPHEMS",
// no inverse normalisation tables, and number keys read as std::stoi reads
// them (blanks, a sign, trailing characters after the digits). A key that
// is no number, or beyond int32, fails the load with an exception naming
// the key, its section and the file; the dictionary stays empty.
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_dict_reading.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

transforms_key_t read_stoi_key(std::string_view key, int32_t& value) {
  std::size_t i = 0;
  while (i < key.size() && std::isspace(static_cast<unsigned char>(key[i]))) ++i;
  bool negative = false;
  if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
  if (i == key.size() || !std::isdigit(static_cast<unsigned char>(key[i]))) return transforms_key_t::invalid;
  int64_t v = 0;
  for (; i < key.size() && std::isdigit(static_cast<unsigned char>(key[i])); ++i) {
    v = v * 10 + (key[i] - '0');
    if (v > int64_t{INT32_MAX} + 1) return transforms_key_t::out_of_range;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return transforms_key_t::out_of_range;
  value = static_cast<int32_t>(v);
  return transforms_key_t::number;
}

}  // namespace

bool transforms_dict_t::load(std::string path, std::string file) {
  try {
    return read_transforms_dict(path, file, transforms_dict_reading_t{read_stoi_key, false}, *this);
  } catch (const transforms_key_error_t& bad) {
    const std::string where = "num2words dict file " + path + "/" + file + ": key '" + visible_text(bad.key) + "' of \"" +
                              bad.section + "\"";
    if (bad.kind == transforms_key_t::out_of_range) throw std::out_of_range(where + " is out of the int range");
    throw std::invalid_argument(where + " is not a number");
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
