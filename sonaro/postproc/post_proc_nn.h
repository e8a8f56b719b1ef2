#pragma once
// The inverse text normalisation processor ("post_proc"): rewrites the
// spoken forms of every hypothesis of a decoder message into written forms.
// With no "name" configured it uses the rule-based engine (post_proc_t);
// otherwise a tagging network reads the words as one-hot input subwords and
// names, per token, an output subword or "no change" (the output
// dictionary's unk or end id); each run of output subwords that the network
// is sure enough of replaces the words under it.
//
// Components, for every LM name L of "lm_model" ("a,b" names two), with
// C = L + "_" + "name": "dnet" C, "dict" C + "_input", "dict" C + "_output".
//
// Runtime arguments (request, else configuration, else default):
// "post_nums_enabled" (true), "post_nums_only_final" (true: only messages
// flagged final, 4 or 16, and not 32, are rewritten), "post_nums_min_score"
// (0.85: least mean probability of a run that is applied).

#include <cstdint>
#include <memory>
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
class post_proc_t;

// One run of network output over words [start, end).
struct itn_group_t {
  int start = 0;
  int end = 0;
  std::vector<int16_t> ids;
  std::vector<float> scores;  // probability of each id
  bool word_aligned = true;   // false: the run ended inside a word
  bool valid = true;          // false: the network named an id outside the output vocabulary
};

class post_proc_nn_t : public proc_t {
 public:
  explicit post_proc_nn_t(std::shared_ptr<model_t> model_);
  ~post_proc_nn_t() override;

  // Reads the network's threads and context (text_net_settings.h).
  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  // False when a component is missing, the network cannot take its layers
  // or its input and output widths differ from the two vocabularies.
  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  // Drops the network and both of its dictionaries.
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  bool copy_model(const rec_params_t& names, const rec_params_t& copy_names) override;
  int reset() override;
  std::string describe() override { return "post_proc"; }
  numeric_settings_t numeric_settings() const override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  bool enabled = true;
  bool only_final = false;
  float min_score = 0.5f;
  std::shared_ptr<dnet_base_t> net;
  text_net_settings_t net_settings;  // read at init
  std::shared_ptr<dict_base_t> in_dict;
  std::shared_ptr<dict_base_t> out_dict;
  int in_eos_id = -1;
  int out_unk_id = -1;
  int out_eos_id = -1;
  bool use_simple = false;
  std::shared_ptr<post_proc_t> simple;

 private:
  std::string setting(const std::string& key) const;
  bool bind_network(const std::string& component);
  // The runs over words [begin, end) of `words`, tagged as one phrase; their
  // indices count from the start of `words`.
  std::vector<itn_group_t> runs(const std::vector<rec_word_t>& words, int begin, int end);
  void rewrite(rec_hypo_t& hypo);
};

SONARO_PROFILE_END
}  // namespace sonaro
