#pragma once
// Quality check ("lev") of the current generation: beside words and lemmas
// ("lem"), the second comparison counts characters ("lev_per").

#include <string>

#include "sonaro/core/current_generation_only.h"
#include "sonaro/postproc/lev_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lev_proc_t : public lev_base_t {
 public:
  using lev_base_t::lev_base_t;
  ~lev_proc_t() override;

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  int reset() override;

  bool lev_per = false;

 protected:
  // The reference's characters, or false after logging once per task when
  // it is not valid UTF-8.
  bool reference_units(std::string& chars) override;
  // Throws runtime_exception for a hypothesis that is not valid UTF-8.
  std::string hypothesis_units(const std::string& hypothesis) override;

 private:
  bool lem_dict_missing_ = false;  // "lem.dic" was looked for and is absent
  bool bad_reference_reported_ = false;
};

SONARO_PROFILE_END
}  // namespace sonaro
