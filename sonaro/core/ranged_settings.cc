#include "sonaro/core/ranged_settings.h"

#include "sonaro/core/setting_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// A one-key table of the given range: the same check and refusal as every
// declared setting, but outside the processor's table, so observed as such.
float get_arg_float_in(const config_base_t& config, const std::string& path,
                       const std::unordered_map<std::string, std::string>& args, float fallback, float_range_t range) {
  config_base_t::observe_undeclared(path);
  const std::string key = setting_key_of(path);
  const numeric_setting_t setting = real_setting(key, range.low, range.high);
  return read_arg_float_setting(config, {&setting, 1}, path, args, fallback);
}

int get_arg_int_in(const config_base_t& config, const std::string& path,
                   const std::unordered_map<std::string, std::string>& args, int fallback, int_range_t range) {
  config_base_t::observe_undeclared(path);
  const std::string key = setting_key_of(path);
  const numeric_setting_t setting = int_setting(key, range.low, range.high);
  return read_arg_int_setting(config, {&setting, 1}, path, args, fallback);
}

SONARO_PROFILE_END
}  // namespace sonaro
