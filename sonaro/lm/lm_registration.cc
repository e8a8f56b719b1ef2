/*
 * Gives the component factory a creator function for each of two type names, so that both
 * components can be made by name.
 */
#include "sonaro/lm/lm_registration.h"

#include "sonaro/core/component_factory.h"
#include "sonaro/lm/bpe_cache.h"
#include "sonaro/lm/lm_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void register_lm_types() {
  component_factory_t::register_creator("dec", make_lm_component);
  component_factory_t::register_creator("dict", make_bpe_cache);
}

SONARO_PROFILE_END
}  // namespace sonaro
