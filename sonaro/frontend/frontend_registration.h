#pragma once

#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class proc_factory_t;

// Adds the front-end processor types ("pcm", ...) to the factory.
void register_frontend_types(proc_factory_t& factory);

SONARO_PROFILE_END
}  // namespace sonaro
