/*
 * Converts reference and hypothesis text into strings of dictionary symbols, so the two can be
 * compared by unit instead of by word, and loads the lemma table when "lem" is on. With "lev_per"
 * set, load_model makes the dictionary component and set_model binds it; lev_transform_text then
 * does the conversion for both sides.
 */
#include "sorvik0/post/lev_proc.h"

#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/postproc/lem_dict.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/dict_cache.h"
#include "sorvik0/dict/dict_extra_params.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {
const char kNoDictionary[] = "WARNING. Dictionary for lev proc was not loaded.";
}

lev_proc_t::~lev_proc_t() = default;

bool lev_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t&) {
  // Only "bin" is read under the processor's prefix; "lev_per", "lem" and "lmodel" are read
  // without it.
  bin = config->get_bool(prefix + "bin", false);
  return true;
}

bool lev_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  const std::shared_ptr<config_base_t> config = model->get_config();
  if (!config->get_bool("lev_per", false)) return true;
  auto params = std::make_shared<dict_extra_params_t>();
  params->dict_name = config->get_string("lmodel", "news");
  // A dictionary is optional: the failures caught here are logged and loading still succeeds.
  // Other exceptions pass to the caller.
  try {
    if (model->has_component("dec", names.lm_model)) {
      params->lm_component = model->get_component("dec", names.lm_model, "", nullptr);
    }
    if (!model->get_component("dict", names.lm_model, component_path, params)) {
      SONARO_LOG(LOG_INFO) << kNoDictionary;
    }
  } catch (const incorrect_use_exception&) {
    SONARO_LOG(LOG_INFO) << kNoDictionary;
  } catch (const std::bad_cast&) {
    SONARO_LOG(LOG_ERROR) << "lev_proc:: Dict constructor can't cast base component. Use without per perc";
  }
  return true;
}

bool lev_proc_t::unload_model(const rec_params_t& names) { return model->remove_component("dict", names.lm_model); }

bool lev_proc_t::bind_dictionary(const rec_params_t& names) {
  for (const std::string& name : split_string(names.lm_model, ",;")) {
    // Asking for a component the model lacks would try to build it.
    auto lm = model->has_component("dec", name)
                  ? std::dynamic_pointer_cast<lm_component_base_t>(model->get_component("dec", name, "", nullptr))
                  : nullptr;
    if (!lm) {
      SONARO_LOG(LOG_ERROR) << "lev_proc_t init can't cast base LM component";
      return false;
    }
    // The first model of kind 0 that has a dictionary wins, and names after it are not looked at.
    // Finding none still returns true, which is why reference_units tests `dict`.
    if (lm->lm_kind != 0) continue;
    auto cache = std::dynamic_pointer_cast<dict_cache_t>(model->get_component("dict", name, "", nullptr));
    if (!cache) {
      SONARO_LOG(LOG_INFO) << "WARNING. Dictionary for lev proc doesn't exist. lm_model " << name;
      continue;
    }
    dict = cache->dict;
    break;
  }
  return true;
}

void lev_proc_t::load_lemmas() {
  auto table = std::make_shared<sonaro::lem_dict>();
  if (table->load(model->get_path(), "lem.dic")) {
    lem_dict = std::move(table);
    return;
  }
  SONARO_LOG(LOG_ERROR) << "Lemmezation: Dict file not found: lem.dic. Calculating quality without lemmezation.";
  // Clearing the flag keeps it from claiming lemmas that did not load. set_model must therefore
  // read "lem" before calling this, not after.
  lem = false;
}

bool lev_proc_t::set_model(const rec_params_t& names) {
  const std::shared_ptr<config_base_t> config = model->get_config();
  if (config->get_bool("lev_per", false) && !bind_dictionary(names)) return false;
  lem = config->get_bool("lem", false);
  if (lem) load_lemmas();
  return set_params(config, {});
}

std::string lev_proc_t::lev_transform_text(const std::string& text) const {
  std::string out;
  std::vector<std::string> names;
  // Needs `dict` to be set. reference_units checks that, but hypothesis_units does not, so call
  // the latter only after the former has returned true.
  for (const std::string& word : split_string(text, " ")) {
    try {
      if (!dict->transcribe_to_symbols(word, names, false)) continue;
    } catch (const std::range_error&) {
      // A reference file is outside input: a malformed word is left out
      // instead of failing the task.
      continue;
    }
    // Each symbol is followed by a space and word borders are not marked: symbols a, b for one
    // word and c for the next give "a b c ".
    for (const std::string& name : names) {
      out += name;
      out.push_back(' ');
    }
  }
  return out;
}

bool lev_proc_t::reference_units(std::string& symbols) {
  // Without a dictionary `symbols` is left as the caller passed it.
  if (!dict) return false;
  symbols = lev_transform_text(reference);
  return true;
}

std::string lev_proc_t::hypothesis_units(const std::string& hypothesis) { return lev_transform_text(hypothesis); }

SONARO_PROFILE_END
}  // namespace sonaro
