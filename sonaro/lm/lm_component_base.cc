#include "sonaro/lm/lm_component_base.h"

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lm_component_base_t::~lm_component_base_t() = default;

SONARO_PROFILE_END
}  // namespace sonaro
