#include "sonaro/engine/register_engine_types.h"

#include <mutex>

#include "sonaro/core/proc_factory.h"
#include "sonaro/decoding/decoding_registration.h"
#include "sonaro/postproc/postproc_registration.h"
#include "sonaro/frontend/frontend_registration.h"
#include "sonaro/lm/lm_registration.h"
#include "sonaro/nn/nn_registration.h"
#include "sonaro/text/text_registration.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

void register_engine_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Each module adds its processor types to the factory and its component
    // creators through sonaro::component_factory_t::register_creator.
    // Models copy the creator table when they are made: this runs before any.
    sonaro::proc_factory_t& factory = sonaro::proc_factory_t::instance();
    sonaro::register_frontend_types(factory);
    sonaro::register_nn_types(factory);
    sonaro::register_nn_components();
    sonaro::register_text_types(factory);
    sonaro::register_lm_types();
    sonaro::register_decoding_types(factory);
    sonaro::register_postproc_types(factory);
  });
}

SONARO_PROFILE_END
}  // namespace sonaro_sdk
