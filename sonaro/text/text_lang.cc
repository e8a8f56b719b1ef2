#include "sonaro/text/text_lang.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string lang_name(int32_t id) {
  switch (id) {
    case LANG_MULTI: return "MULTI";
    case LANG_RU_RU: return "ru_RU";
    case LANG_EN_US: return "en_US";
    default: return "UNDEFINED";
  }
}

void lang_from_name(const std::string& text, int32_t& id) {
  if (text == "MULTI") {
    id = LANG_MULTI;
  } else if (text == "ru_RU") {
    id = LANG_RU_RU;
  } else if (text == "en_US") {
    id = LANG_EN_US;
  } else {
    id = LANG_UNDEFINED;
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
