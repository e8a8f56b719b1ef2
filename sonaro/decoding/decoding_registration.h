#pragma once

#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class proc_factory_t;

// Adds the decoder processor types ("stream_dec", "activation_dec",
// "conf_am") to the factory.
void register_decoding_types(proc_factory_t& factory);

SONARO_PROFILE_END
}  // namespace sonaro
