/*
 * Fills one shared dictionary during construction, from a language model's words if it can and
 * from the archive files otherwise. The first route collects the model's words, spells them by its
 * grapheme rules and looks up the unspelled rest in the word list. When it reports that no word
 * was made, the constructor goes on to the files, and that route starts with a new dict_t so that
 * nothing of the first attempt remains.
 */
#include "sorvik0/dict/dict_cache.h"

#include <typeinfo>
#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"
#include "sorvik0/lm/lm_component.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

dict_cache_t::dict_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_,
                           std::shared_ptr<dict_extra_params_t> params)
    : model_component_t(std::move(name_), std::move(path_), std::move(config_), params),
      dict(std::make_shared<dict_t>()) {
  // Must come before the first use of params. make_dict_cache also ends here when its cast fails,
  // since the cast then gives a null pointer.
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
  // Separator mode 0 makes text_to_ids put no separator ids into its result.
  dict->load(path, params.dict_name + ".dic", sym_file, params.mark_end, 0);
  SONARO_LOG(LOG_INFO) << tag() << " is loaded from model. Words count: " << dict->words_count();
}

bool dict_cache_t::build_from_lm(const dict_extra_params_t& params) {
  const auto component = std::dynamic_pointer_cast<lm_component_t>(params.lm_component);
  // The cast gives null both for an absent component and for one of another kind, so a single test
  // covers them.
  if (!component || !component->lm) {
    throw incorrect_use_exception("lm_cache or lm are nullptr. Please check config and model");
  }
  std::vector<std::string> words;
  lm_component_t::collect_words(*component->lm, words);
  return build_from_vocabulary(words, component->gr2sym, params);
}

bool dict_cache_t::build_from_vocabulary(const std::vector<std::string>& words,
                                         const std::shared_ptr<gr2sym_list_t>& rules,
                                         const dict_extra_params_t& params) {
  // Rules come first because create_from_words returns false without them. Marking is on here
  // whatever params.mark_end says.
  dict->set_gr2sym(rules, true);  // an absent list is logged, and then no word is made
  std::vector<std::string> skipped;
  if (!dict->create_from_words(words, skipped, true) || dict->words_count() == 0) return false;
  SONARO_LOG(LOG_INFO) << tag() << " is created from LM unigrams. Words count: " << dict->words_count();
  // Here `skipped` holds the words the rules could not spell. A word list that cannot be opened is
  // not fatal: the spelled words stay and the build still succeeds.
  if (dict->extend_from_file(path, params.dict_name + ".dic", skipped, false)) {
    SONARO_LOG(LOG_INFO) << tag() << " extended from dict file. Words count: " << dict->words_count();
  }
  return true;
}

std::shared_ptr<model_component_t> make_dict_cache(const std::string& name, const std::string& path,
                                                   std::shared_ptr<config_base_t> config,
                                                   std::shared_ptr<component_extra_params_t> params) {
  return std::make_shared<dict_cache_t>(name, path, std::move(config),
                                        std::dynamic_pointer_cast<dict_extra_params_t>(params));
}

SONARO_PROFILE_END
}  // namespace sonaro
