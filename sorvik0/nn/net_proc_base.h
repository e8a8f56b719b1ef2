#pragma once
// What the legacy network processors ("dnet", "vad_nn") share: the network
// of their own bound to the model's "dnet" component "<acoustic model>_<name>",
// and the option text their set_params hands to it.

#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class net_proc_base_t : public proc_t {
 public:
  // `error_tag` opens the ERROR line of a component the network refuses.
  net_proc_base_t(std::shared_ptr<model_t> model_, std::string error_tag);
  ~net_proc_base_t() override;

  // Stores the prefix and reads the prefixed "nthread", refused outside its
  // declared range before anything else of the processor.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // check_model, then a new network of type 0 given the prefixed "nthread"
  // and the component; false (logged when the network refused it) leaves
  // the bound network as it was. On success the processor's own set_params
  // runs with the model's configuration and no request arguments.
  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  int input_size() override;  // the network's; -1 without one

  std::shared_ptr<dnet_base_t> net;
  std::string component_name;

 protected:
  // Reads the prefixed "extra" (no request override), "multithread_pass"
  // and "lstm_fade" (request first) and, with a network bound, hands it
  // extra + ";multithread_pass=0|1;lstm_fade=%f". Throws what the network
  // throws for an option it does not know.
  void pass_network_options(const config_base_t& config, const arg_map_t& args);

 private:
  std::string net_component_name(const rec_params_t& names) const;
  std::string error_tag_;
  int threads_ = 1;
};

SONARO_PROFILE_END
}  // namespace sonaro
