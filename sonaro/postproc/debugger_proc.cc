/*
 * Gives the debugger its label names by taking a subword dictionary from the language models named
 * in the request. The dictionary must be in place before a label is looked up, because the lookup
 * uses it without testing the pointer; the base class asks `has_labels` first.
 */
#include "sonaro/postproc/debugger_proc.h"

#include <exception>

#include "sonaro/core/config_base.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/bpe_dict.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/lm/lm_component_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

debugger_proc_t::~debugger_proc_t() { dictionary.reset(); }

bool debugger_proc_t::set_model(const rec_params_t& names) {
  const std::shared_ptr<config_base_t> config = model->get_config();
  for (const std::string& name : split_string(names.lm_model, ",;")) {
    if (!model->has_component("dec", name)) continue;
    auto lm = std::dynamic_pointer_cast<lm_component_base_t>(model->get_component("dec", name, "", nullptr));
    if (!lm) {
      SONARO_LOG(LOG_ERROR) << "debugger_proc_t init can't cast base LM component";
      continue;
    }
    // Each model with a dictionary replaces the earlier one, so the last such name wins.
    if (auto dict = lm->subword_dictionary()) dictionary = std::move(dict);
  }
  return set_params(config, {});
}

bool debugger_proc_t::find_label(int label, std::string& name) const {
  // The range is checked before narrowing to 16 bits, where 65536 would wrap to label 0.
  if (label < 0 || label >= dictionary->vocab_size()) return false;
  try {
    name = dictionary->id_to_subword(static_cast<uint16_t>(label));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
