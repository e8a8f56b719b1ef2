#include "sonaro/core/ranged_settings.h"

#include <cstdio>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The refusal names what the getter read: the request argument when the
// request has one, else the configuration value at the path.
[[noreturn]] void refuse_out_of_range(const config_base_t& config, const std::string& path,
                                      const std::unordered_map<std::string, std::string>& args,
                                      const std::string& range) {
  std::string text;
  std::string name;
  config.find_arg_or_value(path, args, text, name);
  throw runtime_exception("\"" + name + "\": \"" + visible_text(text) + "\" is outside " + range +
                          ", what this processor can use");
}

std::string range_text(float low, float high) {
  char text[64];
  std::snprintf(text, sizeof text, "%g .. %g", static_cast<double>(low), static_cast<double>(high));
  return text;
}

}  // namespace

float get_arg_float_in(const config_base_t& config, const std::string& path,
                       const std::unordered_map<std::string, std::string>& args, float fallback, float_range_t range) {
  const float value = config.get_arg_float(path, args, fallback);
  if (!(value >= range.low && value <= range.high))
    refuse_out_of_range(config, path, args, range_text(range.low, range.high));
  return value;
}

int get_arg_int_in(const config_base_t& config, const std::string& path,
                   const std::unordered_map<std::string, std::string>& args, int fallback, int_range_t range) {
  const int value = config.get_arg_int(path, args, fallback);
  if (value < range.low || value > range.high)
    refuse_out_of_range(config, path, args, std::to_string(range.low) + " .. " + std::to_string(range.high));
  return value;
}

SONARO_PROFILE_END
}  // namespace sonaro
