/*
 * Ties forced alignment to a subword dictionary: it builds the parameters that ask for one, takes
 * the dictionary out of the component it is handed, and spells the reference text with it. The
 * shared `dict` pointer links these steps, so binding has to succeed before ids are requested.
 */
#include "sonaro/postproc/aligner_proc.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/bpe_cache.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

aligner_proc_t::~aligner_proc_t() = default;

std::shared_ptr<component_extra_params_t> aligner_proc_t::dictionary_params(const std::string& lmodel,
                                                                            std::shared_ptr<model_component_t> lm) {
  auto params = std::make_shared<bpe_extra_params_t>();
  params->in_model = params->dict = lmodel;
  params->lm_component = std::move(lm);
  return params;
}

bool aligner_proc_t::bind_dictionary(const std::string&, const std::shared_ptr<model_component_t>& component) {
  // A dictionary of another kind cannot spell the reference: binding fails
  // rather than aligning without one.
  auto cache = std::dynamic_pointer_cast<bpe_cache_t>(component);
  // A BPE component that holds no dictionary is refused like one of another kind.
  if (!cache || !cache->dict) {
    SONARO_LOG(LOG_ERROR) << kCastError;
    return false;
  }
  dict = cache->dict;
  return true;
}

// Ids and words come independently from the same text. An unbound dictionary throws before `words`
// is touched.
std::vector<int32_t> aligner_proc_t::symbol_ids(const std::string& text, std::vector<std::string>& words) {
  if (!dict) throw incorrect_use_exception("aligner_proc_t error: no dictionary bound.");
  words = split_string(text, " ");
  bool unknown = false;
  return dict->encode_text(text, &unknown, 0);
}

SONARO_PROFILE_END
}  // namespace sonaro
