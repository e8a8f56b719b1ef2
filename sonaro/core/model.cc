/*
 * Keeps one configuration tree and a map of built components, which get_component() fills on
 * request. load() reads the tree and preloads the base. load_component() and create_lm_component()
 * graft a further node under "components/" and then run the listed pipelines over it;
 * unload_component() takes the same way back. The mutex guards the map, the path and the
 * configuration pointer, not the contents of the tree, and is not held while pipelines or
 * components are built. load() comes first, since it fills the tree and the path that the others
 * read; after release() the object cannot be loaded again.
 */
#include "sonaro/core/model.h"

#include <iterator>
#include <new>

#include "sonaro/core/cpu_info.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/json_config.h"
#include "sonaro/core/json_node.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model_version.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Stands for "no version stated", as the default handed to get_version(). A model that states
// 0.11.0 itself looks the same, which changes only the log text, as both count as below 1.0.0.
const model_version_t kNoVersion{0, 11, 0};

bool is_no_version(const model_version_t& v) {
  return v.major == kNoVersion.major && v.minor == kNoVersion.minor && v.patch == kNoVersion.patch;
}

bool below_1_0_0(const model_version_t& v) { return v.major < 1; }

// A substring search: "dnet,dec" gives the name to both models, "dec" to lm_model alone, and a
// text with neither word leaves both fields at their defaults.
rec_params_t names_for(const std::string& name, const std::string& types) {
  rec_params_t p;
  if (types.find("dnet") != std::string::npos) p.am_model = name;
  if (types.find("dec") != std::string::npos) p.lm_model = name;
  return p;
}

}  // namespace

model_t::model_t() : config_(std::make_shared<json_config_t>()) { components_.max_load_factor(1.0f); }

model_t::~model_t() { release(); }

// The caller gets a share in the ownership, so its configuration stays alive even if another
// thread calls release() meanwhile.
std::shared_ptr<config_base_t> model_t::get_config() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_) throw incorrect_use_exception("Config is not set.");
  return config_;
}

std::string model_t::get_path() {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

int model_t::load(const std::string& archive_path, bool preload, const std::string& config_member) {
  std::shared_ptr<config_base_t> config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!config_ || !config_->load(archive_path, config_member)) return MODEL_NOT_LOADED;
    path_ = archive_path;
    // The local copy lets the rest run without the lock. The mutex is not recursive, and
    // get_config(), get_path() and get_component() take it, so code called back from a pipeline
    // would deadlock if it were still held.
    config = config_;
  }
  // The setting goes to the shared cpu_info_t instance, so it reaches beyond this model, and it is
  // made even when nothing is preloaded.
  if (config->has("cpu_arch")) cpu_info_t::instance().force_instruction_set(config->get_string("cpu_arch", ""));

#if !SONARO_LEGACY
  const model_version_t version = config->get_version("version", kNoVersion);
#else
  // Models of the current generation carry a version from 1.0.0 on and name
  // processors this engine lacks: say which generation it is, not which
  // processor failed. This engine reads no version otherwise, so a text it
  // cannot read is no reason to refuse the model.
  model_version_t version = kNoVersion;
  try {
    version = config->get_version("version", kNoVersion);
  } catch (const incorrect_use_exception&) {
  }
  if (!is_no_version(version) && !below_1_0_0(version)) {
    SONARO_LOG(LOG_ERROR) << "Model not loaded: the model is of the current generation (version "
                          << version.to_text() << "), which the legacy engine cannot run";
    return MODEL_NOT_LOADED;
  }
#endif
  if (!config->has("components/base")) {
    SONARO_LOG(LOG_INFO) << "WARNING. Only base pipelines found at config. Need to load AM and LM components";
    return MODEL_OK;
  }
  // In the current-generation build MODEL_DEPRECATED is answered only past this point: without
  // preloading, a model below 1.0.0 still gives MODEL_OK.
  if (!preload) return MODEL_OK;
#if !SONARO_LEGACY
  if (is_no_version(version)) {
    SONARO_LOG(LOG_INFO) << "Model version: < v.1.0.0";
  } else {
    SONARO_LOG(LOG_INFO) << "Model version: " << version.to_text();
  }
  if (is_no_version(version) || below_1_0_0(version)) {
    SONARO_LOG(LOG_INFO) << "DEPRECATED MODEL. Trying to load legacy asr engine...";
    return MODEL_DEPRECATED;
  }
#endif

  // With neither list configured and "x" as args/pipeline_name this gives
  // "pipeline,streamer_pipeline,x"; without a pipeline_name the text ends in a comma.
  const std::string list = config->get_string("pipelines_for_load", default_pipelines) + "," +
                           config->get_string("args/pipeline_name", "");
  // Written back because unload_component() reads its list from this key: unloading "base" then
  // walks the same pipelines that were preloaded here.
  config->set_param("components/base/pipelines_for_load", list, true, true);
  SONARO_LOG(LOG_INFO) << "Component will be created. Pipelines: " << list << ".";

  rec_params_t names{"", "base", "base"};
  auto pipeline = std::make_shared<pipeline_t>(shared_from_this());
  for (const std::string& name : split_string(list, ",")) {
    names.pipeline_name = name;
    const int r = pipeline->bind(names, "", BIND_PRELOAD, "");
    // Two codes end the preload. Any other, such as MODEL_NO_PIPELINE, moves on to the next name
    // and does not change the final MODEL_OK.
    if (r == MODEL_NOT_LOADED) {
      SONARO_LOG(LOG_ERROR) << "Base model is not loaded. Check the model's config.";
      return MODEL_NOT_LOADED;
    }
    if (r == MODEL_DEPRECATED) {
      SONARO_LOG(LOG_ERROR) << "Can't init model. Some pipeline processors are deprecated.";
      return MODEL_DEPRECATED;
    }
  }
  // The qualified name calls the reset() of pipeline_proc_t itself, without virtual dispatch.
  // Components already stored in components_ stay there when this pipeline goes.
  pipeline->pipeline_proc_t::reset();
  return MODEL_OK;
}

// The key is type and name joined without a separator, "dec" and "base" giving "decbase", here and
// in every other access to the map. Types and names must be chosen so that no two pairs join to
// the same text.
bool model_t::has_component(const std::string& type, const std::string& name,
                            std::shared_ptr<component_extra_params_t>) {
  std::lock_guard<std::mutex> lock(mutex_);
  return components_.count(type + name) != 0;
}

// A hit is decided by type and name alone: the archive path and the parameters matter only when
// the component has yet to be built. Two threads that both miss each build one; the later store
// replaces the earlier in the map, while the first caller keeps the component it was given.
std::shared_ptr<model_component_t> model_t::get_component(const std::string& type, const std::string& name,
                                                          const std::string& archive_path,
                                                          std::shared_ptr<component_extra_params_t> params) {
  std::shared_ptr<config_base_t> config;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = components_.find(type + name); it != components_.end()) return it->second;
    config = config_;
    path = archive_path.empty() ? path_ : archive_path;
  }
  // Building reads large files: never under the model lock.
  std::shared_ptr<model_component_t> made = factory_.produce(type, name, path, config, std::move(params));
  // A failure is not remembered, so the next request tries to build again.
  if (!made) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  components_[type + name] = made;
  return made;
}

// Both keys share one component, and removing either leaves the other usable. A missing source is
// reported before a taken new name.
int model_t::alias_component(const std::string& type, const std::string& name, const std::string& new_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = components_.find(type + name);
  if (it == components_.end()) return MODEL_NOT_LOADED;
  if (components_.count(type + new_name)) return MODEL_EXISTS;
  components_[type + new_name] = it->second;
  return MODEL_OK;
}

// Answers true whether or not the key was there. A component still held by a pipeline lives on
// until its last owner lets go.
bool model_t::remove_component(const std::string& type, const std::string& name,
                               std::shared_ptr<component_extra_params_t>) {
  std::lock_guard<std::mutex> lock(mutex_);
  components_.erase(type + name);
  return true;
}

int model_t::load_component(const std::string& archive_path, const std::string& name, const std::string& types) {
  const std::shared_ptr<config_base_t> config = get_config();
  const std::string node_path = "components/" + name;
  // Tested before the archive is opened: the undo further down removes this node, and must not
  // remove one that an earlier load put there.
  if (config->has(node_path)) {
    SONARO_LOG(LOG_ERROR) << "Model component is not loaded. Component with same name '" << name
                          << "' already exists.";
    return MODEL_EXISTS;
  }
  auto component_config = std::make_shared<json_config_t>();
  if (!component_config->load(archive_path, "config.json")) {
    SONARO_LOG(LOG_ERROR) << "Model component is not loaded. Check the component's config.";
    return MODEL_NOT_LOADED;
  }
#if !SONARO_LEGACY
  const model_version_t version = component_config->get_version("version", kNoVersion);
  if (is_no_version(version)) {
    SONARO_LOG(LOG_INFO) << "Model component version: < v.1.0.0";
  } else {
    SONARO_LOG(LOG_INFO) << "Model component version: " << version.to_text();
  }
  if (is_no_version(version) || below_1_0_0(version)) {
    SONARO_LOG(LOG_INFO) << "DEPRECATED MODEL COMPONENT. Trying to load legacy asr engine...";
    return MODEL_DEPRECATED;
  }
#endif
  // Read from the top level of the component's configuration, even when the description below
  // comes from its "components/base".
  const std::string list = component_config->get_string("pipelines_for_load", default_pipelines);
  std::string text;
  // A full model contributes just its "components/base" subtree; a plain component archive has no
  // such node, so its whole config.json becomes the description.
  if (component_config->has("components/base")) {
    SONARO_LOG(LOG_INFO) << "WARNING. Components will be load from all-inclusive model.";
    text = component_config->get_string("components/base", "");
  } else {
    text = component_config->read_file(archive_path, "config.json");
  }
  if (text.empty()) {
    SONARO_LOG(LOG_ERROR) << "Model component is not loaded. Check the component's config.";
    return MODEL_NOT_LOADED;
  }
  // Taken before anything is built, so that a failed load can tell its own components from those
  // that were there already.
  const std::unordered_set<std::string> earlier = component_keys();
  config->set_node(node_path, text);
  config->set_param(node_path + "/pipelines_for_load", list, true, true);
  SONARO_LOG(LOG_INFO) << "Component will be created: " << name << " Pipelines: " << list << ".";

  int r = MODEL_OK;
  // An exception needs the same undo as an error code, or the name would stay taken and a retry
  // would end in MODEL_EXISTS.
  try {
    auto pipeline = std::make_shared<pipeline_t>(shared_from_this());
    r = pipeline->copy_pipelines(split_string(list, ","), names_for(name, types), BIND_PRELOAD, archive_path);
    pipeline->pipeline_proc_t::reset();
  } catch (...) {
    config->remove(node_path);
    drop_components_since(earlier, archive_path);
    throw;
  }
  if (r == MODEL_OK) return r;
  switch (r) {
    case MODEL_NOT_LOADED:
      SONARO_LOG(LOG_ERROR) << "Model component is not loaded. Check the component's config.";
      break;
    case MODEL_NO_PIPELINE:
      SONARO_LOG(LOG_ERROR) << "Model component is not loaded. There is no available pipeline at base model. "
                               "Check base model's pipelines.";
      break;
    case MODEL_DEPRECATED:
      SONARO_LOG(LOG_ERROR) << "Model component is not loaded. Some pipeline processors are deprecated.";
      break;
    default:
      break;
  }
  // Take the grafted configuration and the parts built from the failed
  // archive back out, so a retry with this name builds afresh.
  config->remove(node_path);
  drop_components_since(earlier, archive_path);
  return r;
}

std::unordered_set<std::string> model_t::component_keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unordered_set<std::string> keys;
  for (const auto& [key, component] : components_) keys.insert(key);
  return keys;
}

// A component goes only if its key is new and its path is this archive. With "decbase" among the
// earlier keys and a failed load of "b", a new "decb" from that archive is dropped, while one that
// another thread built meanwhile from a different archive stays.
void model_t::drop_components_since(const std::unordered_set<std::string>& earlier, const std::string& archive_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = components_.begin(); it != components_.end();) {
    const bool built_here = !earlier.count(it->first) && it->second && it->second->path == archive_path;
    // erase() invalidates the iterator it is given, so the loop goes on from the one it returns.
    it = built_here ? components_.erase(it) : std::next(it);
  }
}

int model_t::create_lm_component(const std::string& name, std::shared_ptr<component_extra_params_t> params) {
  const std::shared_ptr<config_base_t> config = get_config();
  // The cast gives null both for missing parameters and for parameters of another component type.
  auto lm_params = std::dynamic_pointer_cast<lm_extra_params_t>(params);
  if (!lm_params) {
    SONARO_LOG(LOG_ERROR) << "LM component is not created.";
    return MODEL_NOT_LOADED;
  }
  const std::string base_text = config->get_string("components/" + lm_params->base_name, "");
  if (base_text.empty()) {
    SONARO_LOG(LOG_ERROR) << "Can't find additional lm pipeline. Please check name of LM components and load it if not.";
    return MODEL_NOT_LOADED;
  }
  const std::string node_path = "components/" + name;
  if (config->has(node_path)) {
    SONARO_LOG(LOG_ERROR) << "Model component is not created. Component with same name '" << name
                          << "' already exists.";
    return MODEL_EXISTS;
  }
  // The new component starts as a copy of the base component's description, which therefore must
  // be in the configuration already.
  config->set_node(node_path, base_text);
  // Built before the pipelines are copied, because lm_params reach the factory through this call
  // and copy_pipelines() is not given them. The empty path means the model's own archive.
  if (!get_component("dec", name, "", lm_params)) {
    SONARO_LOG(LOG_ERROR) << "LM component is not created.";
    return MODEL_NOT_LOADED;
  }
  const std::string list = config->get_string(node_path + "/pipelines_for_load", default_pipelines);
  SONARO_LOG(LOG_INFO) << "LM Component will be created: " << name << " Pipelines: " << list << ".";
  auto pipeline = std::make_shared<pipeline_t>(shared_from_this());
  // The new name goes in as the copy's language model, while the call below selects the pipelines
  // by base_name.
  pipeline->set_copy_params({"", "", name});
  const int r = pipeline->copy_pipelines(split_string(list, ","), {"", "", lm_params->base_name}, BIND_COPY, "");
  pipeline->pipeline_proc_t::reset();
  switch (r) {
    case MODEL_NOT_LOADED:
      SONARO_LOG(LOG_ERROR) << "LM component is not created. Check base LM component's config.";
      break;
    case MODEL_NO_PIPELINE:
      SONARO_LOG(LOG_ERROR) << "LM component is not created. There is no available pipeline at base model. Check "
                               "base model's pipelines.";
      break;
    case MODEL_DEPRECATED:
      SONARO_LOG(LOG_ERROR) << "LM component is not created. Some pipeline processors are deprecated.";
      break;
    default:
      break;
  }
  return r;
}

int model_t::unload_component(const std::string& name, const std::string& types) {
  const std::shared_ptr<config_base_t> config = get_config();
  const std::string node_path = "components/" + name;
  // Read while the node still exists; it holds the list that load_component() stored, so unloading
  // walks the same pipelines.
  const std::string list = config->get_string(node_path + "/pipelines_for_load", default_pipelines);
  SONARO_LOG(LOG_INFO) << "Component will be unloaded: " << name << " Pipelines: " << list << ".";
  if (!config->has(node_path)) {
    // Never loaded, or its load failed and was undone: nothing to reach.
    SONARO_LOG(LOG_INFO) << "Model component is unloaded already.";
    return MODEL_NOT_LOADED;
  }
  auto pipeline = std::make_shared<pipeline_t>(shared_from_this());
  const int r = pipeline->copy_pipelines(split_string(list, ","), names_for(name, types), BIND_UNLOAD, "");
  pipeline->pipeline_proc_t::reset();
  const json_node_t node = json_node_t::parse(config->get_string(node_path, ""));
  // Does not depend on r: the node is removed even when unloading reported an error, which frees
  // the name for another load.
  if (node.size() > 0) config->remove(node_path);
  if (r == MODEL_NOT_LOADED) SONARO_LOG(LOG_INFO) << "Model component is unloaded already.";
  return r;
}

int model_t::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Components without another owner are destroyed here under the lock, so their destructors must
  // not call back into the model.
  components_.clear();
  // The destructor releases too: a shortage keeps the larger bucket array of
  // a map that is empty either way.
  try {
    components_.rehash(8);
  } catch (const std::bad_alloc&) {
  }
  // From here on get_config() throws and load() answers MODEL_NOT_LOADED, as only the constructor
  // creates a configuration.
  config_.reset();
  path_.clear();
  return MODEL_OK;
}

SONARO_PROFILE_END
}  // namespace sonaro
