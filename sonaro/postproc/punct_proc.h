#pragma once
// Punctuation and sentence capitals ("punct"): a token-classification
// network reads every hypothesis as one-hot subwords and names, at each
// word's last token, the mark that follows the word ("", ".", ",", "!",
// "?"). The first word and every word after ".", "!" or "?" are
// capitalised, and the last word always ends a sentence. Texts seen since
// the last final message are answered from a cache.
//
// Components, for every LM name L of "lm_model", with C = L + "_" + "name":
// "dnet" C and "dict" C (the network's input vocabulary).
// Runtime arguments: "punct_enabled" (true), "punct_only_final" (true).

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/rec_hypo.h"
#include "sonaro/postproc/text_net_settings.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_base_t;
class dnet_base_t;

// Upper-cases the first letter of a UTF-8 word in place: Russian а..я and ё,
// else the first byte as by toupper. Texts under two bytes stay as they are.
void utf8_capitalize_first(std::string& text);

class punct_proc_t : public proc_t {
 public:
  explicit punct_proc_t(std::shared_ptr<model_t> model_);
  ~punct_proc_t() override;

  // Reads the network's threads and context (text_net_settings.h).
  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  // False when a component is missing, the network cannot take its layers,
  // reads another width than the dictionary's or names fewer than five marks.
  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  // Drops the network and its dictionary.
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  bool copy_model(const rec_params_t& names, const rec_params_t& copy_names) override;
  int reset() override;
  std::string describe() override { return "punct_proc"; }
  numeric_settings_t numeric_settings() const override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  const std::vector<std::string> marks{"", ".", ",", "!", "?"};
  const std::set<int> sentence_end_classes{1, 3, 4};
  const int default_end_class = 1;
  bool enabled = true;
  bool only_final = false;
  std::shared_ptr<dnet_base_t> net;
  text_net_settings_t net_settings;  // read at init
  std::shared_ptr<dict_base_t> dict;
  std::map<std::string, std::string> cache;

 private:
  std::string setting(const std::string& key) const;
  bool from_cache(rec_hypo_t& hypo) const;
  void punctuate(rec_hypo_t& hypo);
};

SONARO_PROFILE_END
}  // namespace sonaro
