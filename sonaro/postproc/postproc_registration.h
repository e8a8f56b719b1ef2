#pragma once

#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class proc_factory_t;

// Adds the processor types "aligner", "debugger", "post_proc", "punct",
// "speaker", "lev", "chunker", "drop" and "lattice" to the factory, and the
// aligner's output-file component ("aligner_out").
void register_postproc_types(proc_factory_t& factory);

SONARO_PROFILE_END
}  // namespace sonaro
