/*
 * Maps type names to creator functions in one process-wide table and builds components through it.
 * Each factory copies the table under the lock when constructed, so produce() searches its own
 * copy without locking, and a later registration does not change it.
 */
#include "sonaro/core/component_factory.h"

#include <mutex>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

struct registry_t {
  std::mutex mutex;
  std::unordered_map<std::string, component_creator_t> creators;
};

registry_t& registry() {
  // A local static exists before the first registration, whatever the order of static
  // initialisation.
  static registry_t r;
  return r;
}

}  // namespace

component_factory_t::component_factory_t() {
  registry_t& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  creators = r.creators;
}

void component_factory_t::register_creator(const std::string& type, component_creator_t creator) {
  registry_t& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Registering a type again replaces its earlier creator.
  r.creators[type] = std::move(creator);
}

std::shared_ptr<model_component_t> component_factory_t::produce(const std::string& type, const std::string& name,
                                                                const std::string& path,
                                                                std::shared_ptr<config_base_t> config,
                                                                std::shared_ptr<component_extra_params_t> params) const {
  const auto it = creators.find(type);
  // An unknown type is answered silently; only a refusal is logged.
  if (it == creators.end()) return nullptr;
  try {
    return it->second(name, path, std::move(config), std::move(params));
  } catch (const model_not_found_exception&) {
  } catch (const incorrect_use_exception&) {
  }
  // Reached only from the two empty handlers above, since success returns inside the try.
  SONARO_LOG(LOG_ERROR) << "Couldn't produce component for type/name/path: " << type << "/" << name << "/" << path;
  return nullptr;
}

SONARO_PROFILE_END
}  // namespace sonaro
