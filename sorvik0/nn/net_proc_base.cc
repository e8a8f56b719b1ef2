/*
 * Connects a processor to a network component of its model and forwards configured options to it.
 * The component's name is worked out from the request names and the prefixed "name" setting, and
 * loading, checking, unloading and binding all use that same rule. Init has to run first, since it
 * supplies the prefix for those settings and the thread count that set_model hands to the binding.
 */
#include "sorvik0/nn/net_proc_base.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

net_proc_base_t::net_proc_base_t(std::shared_ptr<model_t> model_, std::string error_tag)
    : proc_t(std::move(model_)), error_tag_(std::move(error_tag)) {}

net_proc_base_t::~net_proc_base_t() = default;

std::string net_proc_base_t::net_component_name(const rec_params_t& names) const {
  return dnet_component_name(names, model->get_config()->get_string(prefix + "name", ""));
}

bool net_proc_base_t::load_model(std::string component_path, const rec_params_t& names) {
  component_name = net_component_name(names);
  return load_dnet_component(*model, component_name, model->get_config()->get_string(prefix + "name", ""),
                             component_path);
}

bool net_proc_base_t::check_model(const rec_params_t& names) {
  return has_dnet_component(*model, net_component_name(names));
}

bool net_proc_base_t::unload_model(const rec_params_t& names) {
  return remove_dnet_component(*model, net_component_name(names));
}

bool net_proc_base_t::init(std::string key_prefix, const rec_params_t& names) {
  // The base class must store the prefix before the next line builds the "nthread" key from it.
  proc_t::init(std::move(key_prefix), names);
  threads_ = read_int_setting(*model->get_config(), numeric_settings(), prefix + "nthread", 1);
  return true;
}

bool net_proc_base_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  component_name = net_component_name(names);
  // The new network is held in a local until the binding has succeeded, so a refusal does not
  // replace the one in use.
  std::shared_ptr<dnet_base_t> made = bind_dnet_component(*model, component_name, threads_, error_tag_);
  if (!made) return false;
  net = std::move(made);
  // A newly bound network has none of the configured options yet, so they are applied here with an
  // empty argument map, leaving just the configuration and the defaults.
  return set_params(model->get_config(), {});
}

int net_proc_base_t::input_size() { return net ? net->input_size() : -1; }

// The settings are read even when no network is bound, so a refused value shows up regardless.
// With extra "flip=1", multithread_pass on and a fade of 0.5, the network receives
// "flip=1;multithread_pass=1;lstm_fade=0.500000".
void net_proc_base_t::pass_network_options(const config_base_t& config, const arg_map_t& args) {
  const std::string extra = config.get_string(prefix + "extra", "");
  const bool multithread_pass = config.get_arg_bool(prefix + "multithread_pass", args, false);
  const float lstm_fade = read_arg_float_setting(config, numeric_settings(), prefix + "lstm_fade", args, 1.0f);
  if (net) net->set_options(dnet_option_text(extra, multithread_pass, lstm_fade));
}

SONARO_PROFILE_END
}  // namespace sonaro
