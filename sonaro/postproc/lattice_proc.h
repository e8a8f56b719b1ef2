#pragma once
// The retired lattice processor ("lattice"): configurations that name it
// still load; it reads its settings, warns at binding and passes every
// message unchanged.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lattice_proc_t : public proc_t {
 public:
  explicit lattice_proc_t(std::shared_ptr<model_t> model_);
  ~lattice_proc_t() override;

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  bool set_model(const rec_params_t& names) override;
  int change_lm(const rec_params_t& names) override;
  bool check_model(const rec_params_t&) override { return true; }
  std::string describe() override { return "lattice_proc"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override { return msg; }

  // Read and kept, used by nothing.
  bool make_lattice = false;
  int32_t branch_topn = 10;
  int32_t path_topn = 10;
  int32_t beam = 10;
  bool recurs = true;
  bool debug = false;
};

SONARO_PROFILE_END
}  // namespace sonaro
