/*
 * Loads the transforms dictionary while the component is being constructed, so a component that
 * exists has its dictionary loaded. A failed load leaves the constructor as an exception.
 */
#include "sonaro/text/transforms_component.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

std::shared_ptr<const transforms_dict_t> load_dict(const std::string& path, const transforms_params_t* params) {
  // Must come before params->name is read below.
  if (!params) throw incorrect_use_exception("transforms_component_t params is nullptr");
  auto dict = std::make_shared<transforms_dict_t>();
  if (!dict->load(path, params->name)) throw model_not_found_exception("Transforms dict model not found");
  return dict;
}

}  // namespace

// The base is initialised first and gets a copy of params, because load_dict still reads the
// pointer afterwards. The path given to load_dict is the member, not the parameter path_, which
// has been handed over with std::move by then.
transforms_component_t::transforms_component_t(std::string name_, std::string path_,
                                               std::shared_ptr<config_base_t> config_,
                                               std::shared_ptr<transforms_params_t> params)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), params),
      dict(load_dict(path, params.get())) {}

transforms_component_t::~transforms_component_t() = default;

std::shared_ptr<model_component_t> make_transforms_component(const std::string& name, const std::string& path,
                                                             std::shared_ptr<config_base_t> config,
                                                             std::shared_ptr<component_extra_params_t> params) {
  // The cast gives null when params is null or of another type, and load_dict refuses a null.
  return std::make_shared<transforms_component_t>(name, path, std::move(config),
                                                  std::dynamic_pointer_cast<transforms_params_t>(params));
}

SONARO_PROFILE_END
}  // namespace sonaro
