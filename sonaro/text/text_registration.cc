/*
 * Binds the name "text_transforms" to make_transforms_component through a static call on
 * component_factory_t; the proc_factory_t argument is not used.
 */
#include "sonaro/text/text_registration.h"

#include "sonaro/core/component_factory.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/text/transforms_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void register_text_types(proc_factory_t&) {
  component_factory_t::register_creator("text_transforms", make_transforms_component);
}

SONARO_PROFILE_END
}  // namespace sonaro
