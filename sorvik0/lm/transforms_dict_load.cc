// The legacy numbers-to-words dictionary: the sections up to "MORPHEMS",
// no inverse normalisation tables. A number key that is no number throws
// std::invalid_argument, one beyond int32 std::out_of_range, each naming the
// key, its section and the file; what was read before it stays.
#include <string>

#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_dict_reading.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool transforms_dict_t::load(std::string path, std::string file) {
  return read_transforms_dict(path, file, transforms_dict_reading_t{false, false}, *this);
}

SONARO_PROFILE_END
}  // namespace sonaro
