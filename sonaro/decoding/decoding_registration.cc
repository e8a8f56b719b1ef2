/*
 * Ties three type names to functions that wrap a model in a new decoder processor. Each call makes
 * its own object, so processors built from one model pointer share the model but are separate
 * objects.
 */
#include "sonaro/decoding/decoding_registration.h"

#include "sonaro/core/proc_factory.h"
#include "sonaro/decoding/activation_dec.h"
#include "sonaro/decoding/conf_am_proc.h"
#include "sonaro/decoding/stream_dec.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void register_decoding_types(proc_factory_t& factory) {
  factory.register_type("stream_dec", [](std::shared_ptr<model_t> m) { return std::make_shared<stream_dec_t>(m); });
  factory.register_type("activation_dec",
                        [](std::shared_ptr<model_t> m) { return std::make_shared<activation_dec_t>(m); });
  factory.register_type("conf_am", [](std::shared_ptr<model_t> m) { return std::make_shared<conf_am_proc_t>(m); });
}

SONARO_PROFILE_END
}  // namespace sonaro
