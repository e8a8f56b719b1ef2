#pragma once

#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"
// Registers the text module's types: the component creator
// "text_transforms" (transforms_component_t) with the component factory. The
// processors that use it are registered by sonaro/postproc.

namespace sonaro {
SONARO_PROFILE_BEGIN

class proc_factory_t;

void register_text_types(proc_factory_t& factory);

SONARO_PROFILE_END
}  // namespace sonaro
