#pragma once
// A network layer's numeric description tokens read through its type's
// declarations (nn_layer_settings.h). A token outside its range makes
// set_params fail with one line naming the layer, the key, the token as
// written and the range, before anything is sized from it.

#include <cstdint>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The token as the key's declaration reads it; sonaro::runtime_exception
// outside its range.
inline int32_t layer_int_setting(numeric_settings_t table, const std::string& key, const std::string& value) {
  return static_cast<int32_t>(checked_setting(declared_setting(table, key), key, value));
}

// Runs `read` (which reads tokens with layer_int_setting); false, with the
// refusal logged after "<layer>: ", when a token is refused.
template <typename Read>
bool read_layer_settings(const char* layer, Read&& read) {
  try {
    read();
  } catch (const runtime_exception& e) {
    SONARO_LOG(LOG_ERROR) << layer << ": " << e.what();
    return false;
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
