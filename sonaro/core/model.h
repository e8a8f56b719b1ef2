#pragma once
// The loaded recognition model: its configuration and the components built
// from its archives. Components are built lazily on first request, outside
// the model lock, and shared by every pipeline and worker.
// Owned through std::shared_ptr (pipelines get it by shared_from_this).

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class config_base_t;

// Return codes of the model operations.
enum model_code : int {
  MODEL_OK = 0,
  MODEL_EXISTS = -2,      // name taken
  MODEL_NOT_LOADED = -5,  // configuration or parts missing
  MODEL_NO_PIPELINE = -6, // no pipeline of the base model for the component
  MODEL_DEPRECATED = -11, // legacy model, component or processor
};

class model_t : public std::enable_shared_from_this<model_t> {
 public:
  model_t();
  virtual ~model_t();
  model_t(const model_t&) = delete;
  model_t& operator=(const model_t&) = delete;

  int load(const std::string& archive_path, bool preload, const std::string& config_member);
  // Throws incorrect_use_exception "Config is not set." after release().
  std::shared_ptr<config_base_t> get_config();
  std::string get_path();

  bool has_component(const std::string& type, const std::string& name,
                     std::shared_ptr<component_extra_params_t> params = nullptr);
  // Builds on first request; empty archive path means the model's own.
  // nullptr when building failed.
  std::shared_ptr<model_component_t> get_component(const std::string& type, const std::string& name,
                                                   const std::string& archive_path,
                                                   std::shared_ptr<component_extra_params_t> params);
  int alias_component(const std::string& type, const std::string& name, const std::string& new_name);
  bool remove_component(const std::string& type, const std::string& name,
                        std::shared_ptr<component_extra_params_t> params = nullptr);

  int load_component(const std::string& archive_path, const std::string& name, const std::string& types);
  int create_lm_component(const std::string& name, std::shared_ptr<component_extra_params_t> params);
  int unload_component(const std::string& name, const std::string& types);
  int release();

  std::string default_pipelines = "pipeline,streamer_pipeline";

 private:
  std::unordered_set<std::string> component_keys();
  // Drops the components that are not among `earlier` and were built from
  // `archive_path`: what a failed load_component left behind.
  void drop_components_since(const std::unordered_set<std::string>& earlier, const std::string& archive_path);

  std::string path_;
  std::shared_ptr<config_base_t> config_;
  component_factory_t factory_;
  std::unordered_map<std::string, std::shared_ptr<model_component_t>> components_;
  std::mutex mutex_;
};

SONARO_PROFILE_END
}  // namespace sonaro
