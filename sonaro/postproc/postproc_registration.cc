/*
 * Fills the factory with one creator per processor type, keyed by the type's string name, and
 * hands the aligner's output component to the separate component factory.
 */
#include "sonaro/postproc/postproc_registration.h"

#include "sonaro/core/component_factory.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/postproc/aligner_output.h"
#include "sonaro/postproc/aligner_proc.h"
#include "sonaro/postproc/chunker_proc.h"
#include "sonaro/postproc/debugger_proc.h"
#include "sonaro/postproc/drop_proc.h"
#include "sonaro/postproc/lattice_proc.h"
#include "sonaro/postproc/lev_proc.h"
#include "sonaro/postproc/post_proc_nn.h"
#include "sonaro/postproc/punct_proc.h"
#include "sonaro/postproc/speaker_proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void register_postproc_types(proc_factory_t& factory) {
  // Goes through a static call, so it does not depend on which factory was passed in, unlike the
  // nine processor types below.
  component_factory_t::register_creator("aligner_out", make_aligner_output);
  // Each creator builds a new processor on every call; processors made for the same model share it
  // through the shared_ptr.
  factory.register_type("aligner", [](std::shared_ptr<model_t> m) { return std::make_shared<aligner_proc_t>(m); });
  factory.register_type("debugger", [](std::shared_ptr<model_t> m) { return std::make_shared<debugger_proc_t>(m); });
  // The name maps to post_proc_nn_t, not post_proc_t; the latter is only a member of it, "simple".
  factory.register_type("post_proc", [](std::shared_ptr<model_t> m) { return std::make_shared<post_proc_nn_t>(m); });
  factory.register_type("punct", [](std::shared_ptr<model_t> m) { return std::make_shared<punct_proc_t>(m); });
  factory.register_type("speaker", [](std::shared_ptr<model_t> m) { return std::make_shared<speaker_proc_t>(m); });
  factory.register_type("lev", [](std::shared_ptr<model_t> m) { return std::make_shared<lev_proc_t>(m); });
  factory.register_type("chunker", [](std::shared_ptr<model_t> m) { return std::make_shared<chunker_proc_t>(m); });
  factory.register_type("drop", [](std::shared_ptr<model_t> m) { return std::make_shared<drop_proc_t>(m); });
  factory.register_type("lattice", [](std::shared_ptr<model_t> m) { return std::make_shared<lattice_proc_t>(m); });
}

SONARO_PROFILE_END
}  // namespace sonaro
