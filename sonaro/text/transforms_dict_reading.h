#pragma once
// The reading of a numbers-to-words dictionary file that both generations'
// transforms_dict_t::load share (transforms_dict_load.cc of each): they
// differ in how a number key is read and in whether the inverse
// normalisation tables are derived.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sonaro/text/transforms_dict.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// What a key of "UNITS", "NUMORDERED" or "ORDERS" is.
enum class transforms_key_t {
  number,        // `value` holds it
  skip,          // no number: the member is passed over
  invalid,       // a number it does not accept
  out_of_range,  // a number beyond int32
};
using transforms_key_reader_t = transforms_key_t (*)(std::string_view key, int32_t& value);

// Plain decimal digits below 2^31 are numbers; keys that do not start like
// a number are skipped; a sign, blanks or trailing characters are invalid.
transforms_key_t read_plain_number_key(std::string_view key, int32_t& value);

struct transforms_dict_reading_t {
  transforms_key_reader_t read_key = read_plain_number_key;
  // Derive word_kinds and the inverse tables, and list the feature
  // ", INVERSED NORMALIZATION".
  bool inverse_tables = true;
};

// A key `read_key` refused, with where it stood.
class transforms_key_error_t : public std::runtime_error {
 public:
  transforms_key_error_t(std::string key_, std::string section_, transforms_key_t kind_)
      : std::runtime_error("number key '" + visible_text(key_) + "' of \"" + section_ + "\""),
        key(std::move(key_)), section(std::move(section_)), kind(kind_) {}
  std::string key;
  std::string section;
  transforms_key_t kind;
};

// Reads member `file` of the archive `path` into `out` (replaced whole,
// only on success). False, logged at DEBUG, when the member is missing or
// no JSON; throws transforms_key_error_t, `out` untouched, on a bad key.
bool read_transforms_dict(const std::string& path, const std::string& file, const transforms_dict_reading_t& how,
                          transforms_dict_t& out);

SONARO_PROFILE_END
}  // namespace sonaro
