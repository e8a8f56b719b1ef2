#include "sonaro/engine/register_engine_types.h"

#include <mutex>

#include "sonaro/core/proc_factory.h"
#include "sonaro/decoding/decoding_registration.h"
#include "sonaro/frontend/frontend_registration.h"

namespace sonaro_sdk {

void register_engine_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Each module adds its processor types to the factory and its component
    // creators through sonaro::component_factory_t::register_creator.
    sonaro::proc_factory_t& factory = sonaro::proc_factory_t::instance();
    sonaro::register_frontend_types(factory);
    sonaro::register_decoding_types(factory);
  });
}

}  // namespace sonaro_sdk
