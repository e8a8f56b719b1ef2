#include "sorvik0/dict/dict_cache.h"

#include <typeinfo>
#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

dict_cache_t::dict_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                           std::shared_ptr<dict_extra_params_t> params)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), params),
      dict(std::make_shared<dict_t>()) {
  if (!params) throw incorrect_use_exception("dict_cache_t params is nullptr");
  if (params->lm_component) {
    try {
      if (build_from_lm(*params)) return;
    } catch (const std::bad_cast&) {
      SONARO_LOG(LOG_ERROR) << tag() << " dict_cache_t constructor can't cast base component";
    }
  }
  load_from_files(*params);
}

dict_cache_t::~dict_cache_t() { dict.reset(); }

void dict_cache_t::load_from_files(const dict_extra_params_t& params) {
  const std::string sym_file = params.sym_file.empty() ? params.dict_name + ".sym" : params.sym_file;
  dict = std::make_shared<dict_t>();
  SONARO_LOG(LOG_INFO) << tag() << " loading dict from model...";
  dict->load(path, params.dict_name + ".dic", sym_file, params.mark_end, 0);
  SONARO_LOG(LOG_INFO) << tag() << " is loaded from model. Words count: " << dict->words_count();
}

bool dict_cache_t::build_from_lm(const dict_extra_params_t&) {
  // The legacy language-model component is not built yet: refused, never
  // silently answered from the files.
  SONARO_LOG(LOG_ERROR) << tag() << " can't be created from an LM component: none is built in this engine";
  throw incorrect_use_exception("lm_cache or lm are nullptr. Please check config and model");
}

std::shared_ptr<model_component_t> make_dict_cache(const std::string& name, const std::string& path,
                                                   std::shared_ptr<config_base_t> config,
                                                   std::shared_ptr<component_extra_params_t> params) {
  return std::make_shared<dict_cache_t>(name, path, std::move(config),
                                        std::dynamic_pointer_cast<dict_extra_params_t>(params));
}

SONARO_PROFILE_END
}  // namespace sonaro
