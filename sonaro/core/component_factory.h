#pragma once
// Builds model components by type name ("dec", "dnet", "dict",
// "text_transforms"). Creators are registered explicitly by the modules that
// own the component classes (the engine's registration function); a model's
// factory takes a copy of the registered table when it is made.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "sonaro/core/model_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

using component_creator_t = std::function<std::shared_ptr<model_component_t>(
    const std::string& name, const std::string& path, std::shared_ptr<config_base_t> config,
    std::shared_ptr<component_extra_params_t> params)>;

class component_factory_t {
 public:
  component_factory_t();
  virtual ~component_factory_t() = default;

  // Process-wide registration of a creator; thread-safe. Factories made
  // afterwards include it.
  static void register_creator(const std::string& type, component_creator_t creator);

  // The component, or nullptr when the type has no creator or the creator
  // refused (model_not_found / incorrect_use: logged). Other exceptions pass.
  std::shared_ptr<model_component_t> produce(const std::string& type, const std::string& name,
                                             const std::string& path, std::shared_ptr<config_base_t> config,
                                             std::shared_ptr<component_extra_params_t> params) const;

  std::unordered_map<std::string, component_creator_t> creators;
};

SONARO_PROFILE_END
}  // namespace sonaro
