#pragma once
// The inverse text normalisation processor ("post_proc"): rewrites the
// spoken forms of every hypothesis of a decoder message into written forms.
// With no "name" configured it uses the rule-based engine (post_proc_t);
// the network engine ("name", "nn", "in_model", "dict", "out_model") is not
// built yet: a configuration naming one fails to bind.
//
// Runtime arguments (request, else configuration, else default):
// "post_nums_enabled" (true), "post_nums_only_final" (true: only messages
// flagged final, 4 or 16, and not 32, are rewritten), "post_nums_min_score".

#include <memory>
#include <string>

#include "sonaro/core/proc.h"

namespace sonaro {

class post_proc_t;

class post_proc_nn_t : public proc_t {
 public:
  explicit post_proc_nn_t(std::shared_ptr<model_t> model_);
  ~post_proc_nn_t() override;

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  bool copy_model(const rec_params_t& names, const rec_params_t& copy_names) override;
  int reset() override { return 0; }
  std::string describe() override { return "post_proc"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  bool enabled = true;
  bool only_final = false;
  float min_score = 0.5f;
  bool use_simple = false;
  std::shared_ptr<post_proc_t> simple;

 private:
  std::string setting(const std::string& key) const;
};

}  // namespace sonaro
