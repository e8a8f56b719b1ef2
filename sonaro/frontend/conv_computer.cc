/*
 * Translates the mode setting's text to a conv_mode_t and a mode to its display name; the
 * spellings differ, so "float16" can't be parsed back.
 */
#include "sonaro/frontend/conv_computer.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

conv_mode_t parse_conv_mode(const std::string& text) {
  if (text == "16") return conv_mode_t::to16;
  if (text == "32") return conv_mode_t::to32;
  if (text == "16/32") return conv_mode_t::round16;
  throw incorrect_use_exception("conv_proc_t:: init(...) - unknown param mode = '" + text + "'");
}

const char* conv_mode_name(conv_mode_t mode) {
  switch (mode) {
    case conv_mode_t::to16:
      return "float16";
    case conv_mode_t::to32:
      return "float32";
    case conv_mode_t::round16:
      return "float16/32";
  }
  // Reached only by a value outside the enumerators, such as one from a cast.
  return "";
}

SONARO_PROFILE_END
}  // namespace sonaro
