#pragma once
// The "priors" model component: made and held like any component, read by
// nothing; models name it, so the legacy factory must be able to make it.

#include <memory>
#include <string>

#include "sonaro/core/model_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class priors_cache_t : public model_component_t {
 public:
  // Reads no file; logs its creation at INFO.
  priors_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_);
  ~priors_cache_t() override;

  std::string tag() const override;  // "PRIORS/" + name
  int kind() const override;         // 1: network data
};

// The component factory's creator for "priors"; extra parameters are ignored.
std::shared_ptr<model_component_t> make_priors_cache(const std::string& name, const std::string& path,
                                                     std::shared_ptr<config_base_t> config,
                                                     std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
