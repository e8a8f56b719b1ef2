#pragma once
// The numeric settings of the text networks' processors (punctuation and the
// network number rewriting): threads and attention context, declared in
// dnet_settings.h and read at init under the processor's key prefix through
// the processor's table, so that a value out of range is refused at load.

#include <string>

#include "sonaro/core/config_base.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct text_net_settings_t {
  int threads = 1;      // "nthread"
  std::string context;  // ";l_att_ctx=<l>;r_att_ctx=<r>", each 20 by default
};

text_net_settings_t read_text_net_settings(const config_base_t& config, numeric_settings_t table,
                                           const std::string& prefix);

SONARO_PROFILE_END
}  // namespace sonaro
