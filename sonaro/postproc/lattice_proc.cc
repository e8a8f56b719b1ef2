/*
 * Accepts any model names without reading them and only logs that this processor is deprecated.
 */
#include "sonaro/postproc/lattice_proc.h"

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lattice_proc_t::~lattice_proc_t() = default;

bool lattice_proc_t::set_model(const rec_params_t&) {
  SONARO_LOG(LOG_INFO) << "WARNING. lattice_proc_t is deprecated";
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
