#include "sonaro/engine/register_engine_types.h"

#include <mutex>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/decoding/decoding_registration.h"

namespace sonaro_sdk {

void register_engine_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The core types are in the table from its first use. Each further
    // module adds its processor types to sonaro::proc_factory_t::instance()
    // and its component creators through
    // sonaro::component_factory_t::register_creator here.
    sonaro::register_decoding_types(sonaro::proc_factory_t::instance());
  });
}

}  // namespace sonaro_sdk
