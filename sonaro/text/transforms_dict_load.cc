/*
 * Runs the shared reader with its default settings: keys that are no number are skipped and
 * inverse tables derived.
 */
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_dict_reading.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool transforms_dict_t::load(std::string path, std::string file) {
  return read_transforms_dict(path, file, transforms_dict_reading_t{}, *this);
}

SONARO_PROFILE_END
}  // namespace sonaro
