#pragma once
// The configuration's numeric settings read through their declarations
// (numeric_setting.h): the path's last key names the declaration, whose range
// the value must meet. Absent, the caller's fallback. The request variants
// take a request argument of that key first, as get_arg_int does, and show
// the key to config_base_t::request_key_observer. As thread-safe as
// config_base_t::get_value.

#include <string>
#include <unordered_map>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

using setting_args_t = std::unordered_map<std::string, std::string>;

// The key a path names: its piece after the last "/".
std::string setting_key_of(const std::string& path);

int read_int_setting(const config_base_t& config, numeric_settings_t table, const std::string& path, int fallback);
float read_float_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                         float fallback);
// A real_pair setting: unless the text holds exactly two ","-separated
// pieces (brackets dropped) the fallback; a piece the float parser refuses
// throws its error; each element outside the range is refused as written.
std::pair<float, float> read_float_pair_setting(const config_base_t& config, numeric_settings_t table,
                                                const std::string& path, const std::pair<float, float>& fallback);
// A real_pair setting whose low value `off` turns it off: such a pair (and
// an absent one, or one not of two pieces) reads as {off, off} whatever its
// high value, which is then only parsed.
std::pair<float, float> read_float_pair_setting_off_at(const config_base_t& config, numeric_settings_t table,
                                                       const std::string& path, float off);
// An integer_pair setting, read as the real pair is; a piece with no number
// at its start throws std::stoi's std::invalid_argument (checked_stoi_setting).
std::pair<int, int> read_int_pair_setting(const config_base_t& config, numeric_settings_t table,
                                          const std::string& path, const std::pair<int, int>& fallback);
// read_int_setting for the keys whose readers keep std::stoi's refusal of a
// text with no number at its start (checked_stoi_setting).
int read_stoi_int_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                          int fallback);
int read_arg_int_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                         const setting_args_t& args, int fallback);
float read_arg_float_setting(const config_base_t& config, numeric_settings_t table, const std::string& path,
                             const setting_args_t& args, float fallback);

// A setting whose bound depends on another's value: beside its declared
// range the value at `path` (read as read_arg_*_setting reads it) must lie
// in `low` .. `high`, else the refusal names the key, the value as written
// and that range, followed by "; " and `why`. Nothing when absent.
void check_arg_setting_within(const config_base_t& config, numeric_settings_t table, const std::string& path,
                              const setting_args_t& args, double low, double high, const std::string& why);

SONARO_PROFILE_END
}  // namespace sonaro
