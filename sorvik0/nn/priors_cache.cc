/*
 * Makes a model component with no data of its own: the constructor hands name, path and config to
 * the base and logs twice, and the factory function returns it in a shared_ptr.
 */
#include "sorvik0/nn/priors_cache.h"

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

priors_cache_t::priors_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), nullptr) {
  // tag() reads the inherited name; name_ has been moved from by this point.
  SONARO_LOG(LOG_INFO) << tag() << " creating...";
  SONARO_LOG(LOG_INFO) << tag() << " is created.";
}

priors_cache_t::~priors_cache_t() = default;

std::string priors_cache_t::tag() const { return "PRIORS/" + name; }

int priors_cache_t::kind() const { return 1; }

std::shared_ptr<model_component_t> make_priors_cache(const std::string& name, const std::string& path,
                                                     std::shared_ptr<config_base_t> config,
                                                     std::shared_ptr<component_extra_params_t>) {
  return std::make_shared<priors_cache_t>(name, path, std::move(config));
}

SONARO_PROFILE_END
}  // namespace sonaro
