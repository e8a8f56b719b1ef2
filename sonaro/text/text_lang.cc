/*
 * Maps language ids to tags and back by fixed comparisons; the text "UNDEFINED" needs no branch,
 * as the fallback already gives its id.
 */
#include "sonaro/text/text_lang.h"

namespace sonaro {

std::string lang_name(int32_t id) {
  switch (id) {
    case lang_multi: return "MULTI";
    case lang_ru_ru: return "ru_RU";
    case lang_en_us: return "en_US";
    default: return "UNDEFINED";
  }
}

void lang_from_name(const std::string& text, int32_t& id) {
  if (text == "MULTI") {
    id = lang_multi;
  } else if (text == "ru_RU") {
    id = lang_ru_ru;
  } else if (text == "en_US") {
    id = lang_en_us;
  } else {
    id = lang_undefined;
  }
}

}  // namespace sonaro
