/*
 * Builds the text networks' settings from configuration keys that start with the caller's prefix.
 * Both context widths end up in one option string, ";l_att_ctx=20;r_att_ctx=20" by default, and
 * the thread count defaults to 1.
 */
#include "sonaro/postproc/text_net_settings.h"

#include "sonaro/core/setting_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

text_net_settings_t read_text_net_settings(const config_base_t& config, numeric_settings_t table,
                                           const std::string& prefix) {
  text_net_settings_t s;
  s.threads = read_int_setting(config, table, prefix + "nthread", 1);
  s.context = ";l_att_ctx=" + std::to_string(read_int_setting(config, table, prefix + "l_att_ctx", 20)) +
              ";r_att_ctx=" + std::to_string(read_int_setting(config, table, prefix + "r_att_ctx", 20));
  return s;
}

SONARO_PROFILE_END
}  // namespace sonaro
