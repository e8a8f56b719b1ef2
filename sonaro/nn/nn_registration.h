#pragma once

#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class proc_factory_t;

// Adds the network processor types "dnet", "sqz" and "att" to the factory.
void register_nn_types(proc_factory_t& factory);
// Registers the "dnet" component creator (make_dnet_cache) with the
// component factory; models made afterwards can build network components.
void register_nn_components();

SONARO_PROFILE_END
}  // namespace sonaro
