#pragma once
// The "dnet" model component: the layers of one network description
// ("<stem>.numpy" in the model archive), loaded once as templates. Networks
// clone them (dnet_base_t::set_model); the component never changes after
// construction, so any number of networks on any threads can share it.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/model_component.h"
#include "sonaro/nn/nn_layer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dnet_cache_t : public model_component_t {
 public:
  // Reads "<params->net_name>.numpy" (".numpy" without params) from the
  // archive at `path`. Every failure is logged and thrown; no component is made.
  dnet_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
               std::shared_ptr<dnet_extra_params_t> params);
  ~dnet_cache_t() override;

  std::string tag() const override;  // "DNET/" + name
  int kind() const override;         // 1: network data

  std::vector<std::shared_ptr<nn_layer_t>> layers;  // file order
};

// The component factory's creator for "dnet": extra parameters of another
// kind count as none.
std::shared_ptr<model_component_t> make_dnet_cache(const std::string& name, const std::string& path,
                                                   std::shared_ptr<config_base_t> config,
                                                   std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
