/*
 * Defines the base class's virtual destructor out of line, which anchors its vtable here.
 */
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

nn_forward_t::~nn_forward_t() = default;

SONARO_PROFILE_END
}  // namespace sonaro
