#pragma once
// The legacy generation's "dict" model component: one pronunciation
// dictionary shared by every pipeline of the model, built from the
// vocabulary of a language-model component by its grapheme rules, or else
// loaded from the dictionary files of the model archive.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/model_component.h"
#include "sonaro/core/profile.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/dict_extra_params.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_cache_t : public model_component_t {
 public:
  // Builds the dictionary or throws: incorrect_use_exception without
  // parameters, or for an LM component that is no language-model component
  // or has no n-gram model; model_not_found_exception when the files do not
  // load (after the dictionary's ERROR lines). An LM component whose
  // vocabulary yields no word falls back to the files.
  dict_cache_t(std::string name, std::string path, std::shared_ptr<config_base_t> config,
               std::shared_ptr<dict_extra_params_t> params);
  ~dict_cache_t() override;

  std::string tag() const override { return "DICT/" + name; }
  int kind() const override { return 3; }

  std::shared_ptr<dict_t> dict;  // never empty

  // The dictionary half of building from a language-model component: the
  // vocabulary `words` spelled by `rules` with word-end marks, then the
  // words they cannot spell looked up in params.dict_name + ".dic". False
  // when that makes no word (no rules, nothing spelled): the caller then
  // loads the files.
  bool build_from_vocabulary(const std::vector<std::string>& words, const std::shared_ptr<gr2sym_list_t>& rules,
                             const dict_extra_params_t& params);

 private:
  // The dictionary from the LM component's words; false when it holds no word.
  bool build_from_lm(const dict_extra_params_t& params);
  void load_from_files(const dict_extra_params_t& params);
};

// The "dict" creator of the legacy component factory: the parameters cast
// to dict_extra_params_t (another kind counts as none).
std::shared_ptr<model_component_t> make_dict_cache(const std::string& name, const std::string& path,
                                                   std::shared_ptr<config_base_t> config,
                                                   std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
