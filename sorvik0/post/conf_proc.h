#pragma once
// The confidence processor ("conf") of the legacy generation: behind the
// stream decoder it rescores every hypothesis of a decoder message from the
// acoustic evidence along its path (conf_evidence.h). A word-confidence
// network gives each word its score, an utterance network the hypothesis's,
// optionally mixed with the path score; the hypotheses are then re-sorted.
// The networks are the "dnet" components "<L>_<words_net>" and
// "<L>_<utt_net>" of the request's language models L; binding runs those
// of the first one.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sorvik0/post/conf_evidence.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dnet_base_t;

class conf_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~conf_proc_t() override;

  // Reads "nthread", so that a value out of range is refused at load.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // "out_score" and "rescor_alpha", keys at the configuration's root.
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  bool set_model(const rec_params_t& names) override;
  numeric_settings_t numeric_settings() const override;
  // The components of every language model of the request, each name on
  // its own (a list of names is one component per name, as check_model and
  // set_model look them up).
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  // Name i of the second request takes the components of name i of the
  // first (of its last name where the first has fewer).
  bool copy_model(const rec_params_t& names, const rec_params_t& copy_names) override;
  int reset() override;
  std::string describe() override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::shared_ptr<dnet_base_t> words_net;  // network type 1
  std::shared_ptr<dnet_base_t> utt_net;    // network type 0
  std::string description;
  bool out_score = true;
  float rescor_alpha = 0.6f;
  int threads = 1;  // "nthread" of both networks

 private:
  std::string words_name() const;
  std::string utt_name() const;
  std::shared_ptr<dnet_base_t> bind_network(const std::string& component, int type, int threads) const;
  void score_hypothesis(rec_hypo_t& h, const decoder_trace_t& trace, bool single);
  std::vector<float> run(dnet_base_t& net, const std::vector<std::vector<float>>& rows, bool last_only);

  // Reused from one hypothesis to the next.
  conf_evidence_t evidence_;
  std::vector<std::vector<float>> rows_;
};

SONARO_PROFILE_END
}  // namespace sonaro
