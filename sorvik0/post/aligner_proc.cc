#include "sorvik0/post/aligner_proc.h"

#include <stdexcept>
#include <typeinfo>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_component_base.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/dict_cache.h"
#include "sorvik0/dict/dict_extra_params.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {
const char kCastError[] = "aligner:: Dict constructor can't cast base component. Use without per perc";

bool word_final(const std::string& name) { return name.size() > 2 && name.compare(name.size() - 2, 2, "_E") == 0; }
}  // namespace

bool dict_marks_word_ends(const dict_t& dict) {
  const std::vector<std::string>& names = dict.symbol_names;
  for (std::size_t id = 2; id < names.size(); ++id) {
    const bool twin = id % 2 == 1;
    if (word_final(names[id]) != twin) return false;
    if (twin && names[id] != names[id - 1] + "_E") return false;
  }
  return true;
}

aligner_proc_t::~aligner_proc_t() = default;

bool aligner_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  auto params = std::make_shared<dict_extra_params_t>();
  params->dict_name = model->get_config()->get_string("lmodel", "news");
  // The alignment reads odd ids as word ends: only a marking dictionary has them.
  params->mark_end = true;
  try {
    if (model->has_component("dec", names.lm_model)) {
      params->lm_component = model->get_component("dec", names.lm_model, "", nullptr);
    }
    if (model->get_component("dict", names.lm_model, component_path, params)) return true;
    SONARO_LOG(LOG_ERROR) << kCastError;
  } catch (const incorrect_use_exception&) {
    SONARO_LOG(LOG_INFO) << "WARNING. Dictionary for aligner proc was not loaded.";
  } catch (const std::bad_cast&) {
    SONARO_LOG(LOG_ERROR) << "aligner:: Dict constructor can't cast base component.";
  }
  return false;
}

bool aligner_proc_t::set_model(const rec_params_t& names) {
  for (const std::string& lm_name : split_string(names.lm_model, ",;")) {
    // Asking for a component the model lacks would try to build it.
    if (!model->has_component("dec", lm_name)) continue;
    auto lm = std::dynamic_pointer_cast<lm_component_base_t>(model->get_component("dec", lm_name, "", nullptr));
    if (!lm || lm->lm_kind != 0) continue;
    std::shared_ptr<model_component_t> found = model->get_component("dict", lm_name, "", nullptr);
    if (!found) {
      SONARO_LOG(LOG_ERROR) << "aligner:: Dict not created " << lm_name;
      return false;
    }
    auto cache = std::dynamic_pointer_cast<dict_cache_t>(found);
    if (!cache) {
      SONARO_LOG(LOG_ERROR) << kCastError;
      return false;
    }
    // Without twins (a dictionary another processor loaded unmarked) no id
    // would end a word.
    if (!dict_marks_word_ends(*cache->dict)) {
      SONARO_LOG(LOG_ERROR) << "aligner:: Dict " << lm_name << " does not mark word ends with odd symbol ids";
      return false;
    }
    dict = cache->dict;
    break;
  }
  return set_params(model->get_config(), {});
}

std::vector<int32_t> aligner_proc_t::symbol_ids(const std::string& text, std::vector<std::string>& words) {
  if (!dict) throw incorrect_use_exception("aligner_proc_t error: no dictionary bound.");
  words.clear();
  std::vector<int32_t> ids;
  const std::size_t symbols = dict->symbol_names.size();
  for (const std::string& word : split_string(text, " ")) {
    bool unknown = false;
    std::vector<int32_t> spelled;
    try {
      spelled = dict->text_to_ids(word, unknown, false);
    } catch (const std::range_error&) {
      SONARO_LOG(LOG_ERROR) << "aligner:: the reference text is not valid UTF-8";
      words.clear();
      return {};
    }
    if (spelled.empty()) continue;
    int32_t& last = spelled.back();
    if (last >= 2 && last % 2 == 0 && static_cast<std::size_t>(last) + 1 < symbols) ++last;
    ids.insert(ids.end(), spelled.begin(), spelled.end());
    words.push_back(word);
  }
  return ids;
}

SONARO_PROFILE_END
}  // namespace sonaro
