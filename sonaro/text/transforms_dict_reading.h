#pragma once
// The reading of a numbers-to-words dictionary file that both generations'
// transforms_dict_t::load share (transforms_dict_load.cc of each): they
// differ in what a key that is no number does and in whether the inverse
// normalisation tables are derived.

#include <cstdint>
#include <string>
#include <string_view>

#include "sonaro/text/transforms_dict.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// What a key of "UNITS", "NUMORDERED" or "ORDERS" is, read as std::stoi
// reads it: leading white space, a sign, the run of digits; what follows
// the digits is ignored.
enum class transforms_key_t {
  number,        // `value` holds it
  no_number,     // no digit after the blanks and the sign
  out_of_range,  // a number beyond int32
};
transforms_key_t read_number_key(std::string_view key, int32_t& value);

struct transforms_dict_reading_t {
  // A key that is no number passes its member over; otherwise it throws
  // std::invalid_argument.
  bool skip_non_numbers = true;
  // Derive word_kinds and the inverse tables, and list the feature
  // ", INVERSED NORMALIZATION".
  bool inverse_tables = true;
};

// Reads member `file` of the archive `path` into the empty `out`. False,
// logged at DEBUG, when the member is missing or no JSON. A number key
// beyond int32 throws std::out_of_range naming the key, its section and the
// file; the sections read before it stay in `out`.
bool read_transforms_dict(const std::string& path, const std::string& file, const transforms_dict_reading_t& how,
                          transforms_dict_t& out);

SONARO_PROFILE_END
}  // namespace sonaro
