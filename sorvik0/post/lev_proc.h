#pragma once
// Quality check ("lev") of the legacy generation: the second comparison
// runs over pronunciation symbols, the words of both texts transcribed by
// the dictionary component of the request's language model ("lev_per"
// preloads and binds it); "lev_per" and "lem" are read at binding.

#include <memory>
#include <string>

#include "sonaro/postproc/lev_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_t;

class lev_proc_t : public lev_base_t {
 public:
  using lev_base_t::lev_base_t;
  ~lev_proc_t() override;

  // Reads only "<prefix>bin"; true.
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  // Binds the dictionary ("lev_per") and the lemma table ("lem"), then
  // set_params with the model's configuration. False when a named language
  // model is missing or no language-model component.
  bool set_model(const rec_params_t& names) override;
  // With "lev_per", makes the request's dictionary component; true whether
  // or not one came of it (logged).
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;

  // The symbol names of every word of `text` (split at blanks), each
  // followed by one blank; words the dictionary cannot transcribe, malformed
  // UTF-8 included, give nothing. The dictionary gains no words.
  std::string lev_transform_text(const std::string& text) const;

  std::shared_ptr<dict_t> dict;  // empty until a binding finds one

 protected:
  bool reference_units(std::string& symbols) override;
  std::string hypothesis_units(const std::string& hypothesis) override;

 private:
  bool bind_dictionary(const rec_params_t& names);
  void load_lemmas();
};

SONARO_PROFILE_END
}  // namespace sonaro
