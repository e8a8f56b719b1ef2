#pragma once

#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"
// Registers the language-model module's component creators with the
// component factory: "dec" (lm_component_t) and "dict" (bpe_cache_t).
// Idempotent and thread-safe; factories made afterwards know both types.

namespace sonaro {
SONARO_PROFILE_BEGIN

void register_lm_types();

SONARO_PROFILE_END
}  // namespace sonaro
