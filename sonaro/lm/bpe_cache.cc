/*
 * Builds a ready dictionary component in its constructor: the parameters are checked first, then
 * the model member is opened through a local archive registry and the open reader is moved into a
 * bpe_dict_t. Each failed check throws, so no half-built component gets out. make_bpe_cache stands
 * in front and leaves the checking to the constructor.
 */
#include "sonaro/lm/bpe_cache.h"

#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/lm/bpe_dict.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/lm/lm_ext_simple.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bpe_cache_t::bpe_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                         std::shared_ptr<bpe_extra_params_t> params)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), nullptr) {
  if (!params) throw incorrect_use_exception("bpe_cache_t params is nullptr");
  if (params->lm_component) {
    const auto base = std::dynamic_pointer_cast<lm_component_base_t>(params->lm_component);
    // Logged apart because the exception below has the same text for a failed cast and for a
    // component without its model.
    if (!base) SONARO_LOG(LOG_ERROR) << tag() << " bpe_cache_t constructor can't cast base component";
    if (!base || !base->lm) throw incorrect_use_exception("lm_cache or lm are nullptr. Please check config and model");
  }
  zarc_map_t registry;
  const std::string file = params->in_model + ".bpe";
  iof_t reader = registry.open_file(path, file, member_kind_t::bpe);
  if (!reader || !reader->is_open()) throw model_not_found_exception("BPE model not found");
  lm_ext_simple_t word_list(path, params->dict + ".dic");
  // With no extension and dropout 0, a word that holds an unknown subword gets no spelling at all.
  dict = std::make_shared<bpe_dict_t>(std::move(reader), file, nullptr, 0.0f);
  SONARO_LOG(LOG_INFO) << tag() << " BPE dict is loaded. Vocab size: " << dict->vocab_size();
}

std::shared_ptr<model_component_t> make_bpe_cache(const std::string& name, const std::string& path,
                                                  std::shared_ptr<config_base_t> config,
                                                  std::shared_ptr<component_extra_params_t> params) {
  return std::make_shared<bpe_cache_t>(name, path, std::move(config),
                                       std::dynamic_pointer_cast<bpe_extra_params_t>(std::move(params)));
}

SONARO_PROFILE_END
}  // namespace sonaro
