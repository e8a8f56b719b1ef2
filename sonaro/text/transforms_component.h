#pragma once
// The model component of type "text_transforms": one numbers-to-words
// dictionary, loaded from the model archive and shared, read-only, by the
// inverse normalisation of every pipeline that names it.

#include <memory>
#include <string>

#include "sonaro/core/model_component.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class transforms_dict_t;

class transforms_component_t : public model_component_t {
 public:
  // Loads params->name from the archive `path_`. Throws
  // incorrect_use_exception without parameters and model_not_found_exception
  // when the dictionary cannot be loaded.
  transforms_component_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                         std::shared_ptr<transforms_params_t> params);
  ~transforms_component_t() override;

  std::string tag() const override { return "TRANSFORMS/" + name + ": "; }
  int kind() const override { return 3; }

  std::shared_ptr<const transforms_dict_t> dict;  // never empty
};

// The component factory's creator: parameters of another kind count as none.
std::shared_ptr<model_component_t> make_transforms_component(const std::string& name, const std::string& path,
                                                             std::shared_ptr<config_base_t> config,
                                                             std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
