/*
 * Supplies the settings part of a lattice processor. One table of bounds serves both
 * numeric_settings, which hands it out, and set_params, which passes it along with each of the
 * three numeric keys. The keys are built from prefix, so prefix must be in place before set_params
 * runs.
 */
#include "sonaro/postproc/lattice_proc_base.h"

#include "sonaro/core/config_base.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// Bounds of ours: alternatives and candidates 0 .. 32767, as many as a
// decoder keeps tokens a frame (below 0 they counted as 0); the beam a
// score difference, 0 .. 10^4.
constexpr numeric_setting_t kLatticeSettings[] = {
    int_setting("lattice_branch_topn", 0, 32767),
    int_setting("lattice_path_topn", 0, 32767),
    int_setting("lattice_beam", 0, kScoreRange.high),
};

}  // namespace

numeric_settings_t lattice_proc_base_t::numeric_settings() const { return kLatticeSettings; }

lattice_proc_base_t::lattice_proc_base_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}
lattice_proc_base_t::~lattice_proc_base_t() = default;

bool lattice_proc_base_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  make_lattice = config->get_arg_bool(prefix + "make_lattice", args, false);
  // When the key is not given the fallback is 5, which replaces the 10 the member starts with.
  branch_topn = read_arg_int_setting(*config, kLatticeSettings, prefix + "lattice_branch_topn", args, 5);
  path_topn = read_arg_int_setting(*config, kLatticeSettings, prefix + "lattice_path_topn", args, 10);
  beam = read_arg_int_setting(*config, kLatticeSettings, prefix + "lattice_beam", args, 10);
  recurs = config->get_arg_bool(prefix + "lattice_recurs", args, true);
  debug = config->get_arg_bool(prefix + "lattice_debug", args, false);
  return true;
}

// Ignores the names and reports 0. The switch stays off until make_lattice is set again, as
// set_params does from the settings.
int lattice_proc_base_t::change_lm(const rec_params_t&) {
  make_lattice = false;
  return 0;
}

SONARO_PROFILE_END
}  // namespace sonaro
