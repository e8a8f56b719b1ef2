#pragma once
// The retired lattice processor ("lattice"): configurations that name it
// still load; it reads its settings, warns at binding and passes every
// message unchanged.

#include <memory>
#include <string>

#include "sonaro/core/current_generation_only.h"
#include "sonaro/postproc/lattice_proc_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lattice_proc_t : public lattice_proc_base_t {
 public:
  using lattice_proc_base_t::lattice_proc_base_t;
  ~lattice_proc_t() override;

  bool set_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t&) override { return true; }
  // The settings are read and kept, used by nothing.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override { return msg; }
};

SONARO_PROFILE_END
}  // namespace sonaro
