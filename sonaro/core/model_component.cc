#include "sonaro/core/model_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// The parameters are only for the creator; the base does not keep them.
model_component_t::model_component_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                                     std::shared_ptr<component_extra_params_t>)
    : name(std::move(name_)), path(std::move(path_)), config(std::move(config_)) {}

model_component_t::~model_component_t() = default;

SONARO_PROFILE_END
}  // namespace sonaro
