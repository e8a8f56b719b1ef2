/*
 * Connects a processor to its network in two steps: load_dnet_component has the model read and
 * hold the shared component, and bind_dnet_component later makes a separate network on top of it.
 * Both must be given the same component name, since the model is asked for components by the kind
 * "dnet" and that name.
 */
#include "sonaro/nn/nn_dnet_binding.h"

#include <cstdio>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/rec_params.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string dnet_component_name(const rec_params_t& names, const std::string& net_name) {
  return names.am_model + "_" + net_name;
}

bool load_dnet_component(model_t& model, const std::string& component_name, const std::string& net_name,
                         const std::string& path) {
  return model.get_component("dnet", component_name, path, std::make_shared<dnet_extra_params_t>(net_name)) !=
         nullptr;
}

bool has_dnet_component(model_t& model, const std::string& component_name) {
  return model.has_component("dnet", component_name);
}

bool remove_dnet_component(model_t& model, const std::string& component_name) {
  return model.remove_component("dnet", component_name);
}

std::shared_ptr<dnet_base_t> bind_dnet_component(model_t& model, const std::string& component_name,
                                                 std::optional<int> threads, const std::string& error_tag) {
  // Passes an empty path and no extra parameters, so it relies on an earlier load.
  std::shared_ptr<model_component_t> component = model.get_component("dnet", component_name, "", nullptr);
  if (!component) return nullptr;
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 0);
  if (threads) net->set_threads(*threads);
  if (!net->set_model(component)) {
    SONARO_LOG(LOG_ERROR) << error_tag << " " << component_name << " not loaded.";
    return nullptr;
  }
  return net;
}

std::string dnet_option_text(const std::string& extra, bool multithread_pass, float lstm_fade) {
  char fade[64];
  // The longest finite float takes 47 characters with "%f" (sign, 39 digits, point, six decimals),
  // so 64 bytes hold it.
  std::snprintf(fade, sizeof fade, "%f", static_cast<double>(lstm_fade));
  // With extra "a=1", true and 0.5 the text is a=1;multithread_pass=1;lstm_fade=0.500000 in the C
  // locale.
  return extra + ";multithread_pass=" + (multithread_pass ? "1" : "0") + ";lstm_fade=" + fade;
}

SONARO_PROFILE_END
}  // namespace sonaro
