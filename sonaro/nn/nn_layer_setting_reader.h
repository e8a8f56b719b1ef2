#pragma once
// A network layer's numeric description tokens and run-time options read
// through its type's declarations (nn_layer_settings.h). A token outside its
// range makes set_params fail with one line naming the layer, the key, the
// token as written and the range, before anything is sized from it; an
// option outside its range throws that line.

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
inline float layer_real_setting(numeric_settings_t table, const std::string& key, const std::string& value) {
  return static_cast<float>(checked_setting(declared_setting(table, key), key, value));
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

// Runs `read` over run-time options: a refused one leaves as
// sonaro::runtime_exception "<layer>: <refusal>", so that the network that
// passed the options on fails with it rather than the layer keeping its old
// setting unnoticed.
template <typename Read>
void read_layer_options(const char* layer, Read&& read) {
  try {
    read();
  } catch (const runtime_exception& e) {
    throw runtime_exception(std::string(layer) + ": " + e.what());
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
