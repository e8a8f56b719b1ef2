#pragma once
// Dictionary component (type "dict"): one subword dictionary for the
// post-processors that need a vocabulary of their own (punctuation, inverse
// normalisation by network, aligner). Complete when the constructor returns;
// afterwards `dict` is only read, by every pipeline at once.

#include <memory>
#include <string>

#include "sonaro/core/model_component.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class bpe_cache_t : public model_component_t {
 public:
  // Loads `in_model` + ".bpe" from the archive at `path`. Throws
  // incorrect_use_exception "bpe_cache_t params is nullptr" without
  // parameters and "lm_cache or lm are nullptr. Please check config and
  // model" when `lm` is set but is no language-model component with its
  // n-gram model; model_not_found_exception "BPE model not found" when the
  // member is missing. The word list `dict` + ".dic" is read (a missing one
  // only logs) but does not change spelling: the dictionary is built
  // without extension.
  bpe_cache_t(std::string name, std::string path, std::shared_ptr<config_base_t> config,
              std::shared_ptr<bpe_extra_params_t> params);

  std::string tag() const override { return "BPE/" + name; }
  int kind() const override { return 3; }

  std::shared_ptr<dict_base_t> dict;
};

// The "dict" creator: the parameters cast to bpe_extra_params_t (empty when
// of another kind).
std::shared_ptr<model_component_t> make_bpe_cache(const std::string& name, const std::string& path,
                                                  std::shared_ptr<config_base_t> config,
                                                  std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
