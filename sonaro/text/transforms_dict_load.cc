#include "sonaro/core/log.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_dict_reading.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool transforms_dict_t::load(std::string path, std::string file) {
  try {
    return read_transforms_dict(path, file, transforms_dict_reading_t{}, *this);
  } catch (const transforms_key_error_t& bad) {
    SONARO_LOG(LOG_ERROR) << "num2words dict file has a bad number key '" << visible_text(bad.key) << "' in " << bad.section
                          << ": " << path << "/" << file;
    return false;
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
