/*
 * Ties type names to the network classes behind them: each lambda builds one processor, which
 * takes over the shared pointer to its model, and one creator builds the networks as model
 * components. Processor types go into the factory passed in, component creators into a static
 * registry.
 */
#include "sonaro/nn/nn_registration.h"

#include "sonaro/core/component_factory.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/nn/att_proc.h"
#include "sonaro/nn/dnet_proc.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/sqz_proc.h"
#include "sonaro/nn/vad_nn_proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void register_nn_types(proc_factory_t& factory) {
  factory.register_type("dnet", [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> {
    return std::make_shared<dnet_proc_t>(std::move(m));
  });
  factory.register_type("sqz", [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> {
    return std::make_shared<sqz_proc_t>(std::move(m));
  });
  factory.register_type("att", [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> {
    return std::make_shared<att_proc_t>(std::move(m));
  });
  factory.register_type("vad_nn", [](std::shared_ptr<model_t> m) -> std::shared_ptr<proc_t> {
    return std::make_shared<vad_nn_proc_t>(std::move(m));
  });
}

// "dnet" names a processor type as well; the two registries are separate, so neither entry
// replaces the other.
void register_nn_components() { component_factory_t::register_creator("dnet", make_dnet_cache); }

SONARO_PROFILE_END
}  // namespace sonaro
