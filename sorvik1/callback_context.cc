/*
 * Sets up a process context for a callback, attaching this library's module first and the caller's
 * process data second.
 */
#include "sorvik1/callback_context.h"

#include "components/component_module.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

namespace {
constexpr core::PoolType kCallbackPool{6};
}  // namespace

CallbackContext::CallbackContext(core::VORB_ProcessData* process_data)
    : process_(kCallbackPool) {
  process_.construct(&components::module_descriptor());
  process_.init(process_data);
}

SONARO_PROFILE_END
}  // namespace sorvik1
