#pragma once
// What both generations' lattice processors ("lattice") share: the six
// settings, read under the key prefix with request arguments first, the
// switch that reset and change_lm turn off, and the describe text.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lattice_proc_base_t : public proc_t {
 public:
  explicit lattice_proc_base_t(std::shared_ptr<model_t> model_);
  ~lattice_proc_base_t() override;

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  int change_lm(const rec_params_t& names) override;
  std::string describe() override { return "lattice_proc"; }
  numeric_settings_t numeric_settings() const override;

  bool make_lattice = false;
  int32_t branch_topn = 10;  // alternatives kept per start frame
  int32_t path_topn = 10;    // candidate word ends followed per expansion
  int32_t beam = 10;         // expansion beam, in score units
  bool recurs = true;        // expansions recurse into earlier frames
  bool debug = false;        // print the lattice
};

SONARO_PROFILE_END
}  // namespace sonaro
