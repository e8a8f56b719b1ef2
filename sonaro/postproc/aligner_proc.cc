#include "sonaro/postproc/aligner_proc.h"

#include <typeinfo>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/bpe_cache.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {
const char kCastError[] = "aligner:: Dict constructor can't cast base component. Use without per perc";
}

aligner_proc_t::~aligner_proc_t() = default;

bool aligner_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  auto params = std::make_shared<bpe_extra_params_t>();
  params->in_model = params->dict = model->get_config()->get_string("lmodel", "news");
  try {
    if (model->has_component("dec", names.lm_model)) params->lm_component = model->get_component("dec", names.lm_model, "", nullptr);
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
    // A dictionary of another kind cannot spell the reference: binding fails
    // rather than aligning without one.
    auto cache = std::dynamic_pointer_cast<bpe_cache_t>(found);
    if (!cache || !cache->dict) {
      SONARO_LOG(LOG_ERROR) << kCastError;
      return false;
    }
    dict = cache->dict;
    break;
  }
  return set_params(model->get_config(), {});
}

std::vector<int32_t> aligner_proc_t::symbol_ids(const std::string& text, std::vector<std::string>& words) {
  if (!dict) throw incorrect_use_exception("aligner_proc_t error: no dictionary bound.");
  words = split_string(text, " ");
  bool unknown = false;
  return dict->encode_text(text, &unknown, 0);
}

SONARO_PROFILE_END
}  // namespace sonaro
