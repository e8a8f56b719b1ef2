// The factories of one instruction-set level handing out another level's
// classes. ThreadSanitizer builds compile the network runtime once (SSE2)
// and build the wider levels' libraries from this file alone: the layers
// are the same source at every level, so they race, or not, alike, and the
// concurrency tests that run networks still link and pick a level as usual.
// SONARO_NN_ISA is this library's level, SONARO_ISA_BASE the one it lends.

#include <cstdint>
#include <memory>

#include "sonaro/nn/nn_isa_factories.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::shared_ptr<sonaro::dnet_base_t>& make_dnet(std::shared_ptr<sonaro::dnet_base_t>& out, const int32_t& type) {
  return SONARO_ISA_BASE::make_dnet(out, type);
}

std::shared_ptr<sonaro::nn_layer_t>& make_layer(std::shared_ptr<sonaro::nn_layer_t>& out, const uint32_t& type) {
  return SONARO_ISA_BASE::make_layer(out, type);
}

sonaro::row_posteriors_fn make_posterior_kernel() { return SONARO_ISA_BASE::make_posterior_kernel(); }

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
