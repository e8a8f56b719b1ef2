#pragma once
// Forced alignment ("aligner") of the current generation: the reference is
// spelled by the subword dictionary of the request's language model.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/current_generation_only.h"
#include "sonaro/postproc/aligner_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_base_t;

class aligner_proc_t : public aligner_base_t {
 public:
  using aligner_base_t::aligner_base_t;
  ~aligner_proc_t() override;

  std::shared_ptr<dict_base_t> dict;

 protected:
  // Both names of the BPE parameters are `lmodel`.
  std::shared_ptr<component_extra_params_t> dictionary_params(const std::string& lmodel,
                                                              std::shared_ptr<model_component_t> lm) override;
  // False for a component that is no BPE dictionary.
  bool bind_dictionary(const std::string& lm_name, const std::shared_ptr<model_component_t>& component) override;
  // The words are the text split at blanks.
  std::vector<int32_t> symbol_ids(const std::string& text, std::vector<std::string>& words) override;
};

SONARO_PROFILE_END
}  // namespace sonaro
