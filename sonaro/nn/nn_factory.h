#pragma once
// Creation of networks and layers in the build of an instruction-set level:
// 1 SSE2, 2 AVX, 3 AVX2. Every creator of networks and layers goes through
// make_dnet / make_layer; objects made before a level change keep their build.

#include <cstdint>
#include <memory>

#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_isa_factories.h"
#include "sonaro/nn/nn_layer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Fill `out` from the factory of the level cpu_info_t::instruction_set()
// answers at this call (sonaro/core/cpu_info.h) and return it. Below SSE2:
// ERROR log and incorrect_use_exception "Can't support this CPU. Instruction
// set is below SSE2.", `out` untouched. The factories' own errors propagate.
std::shared_ptr<nn_layer_t>& make_layer(std::shared_ptr<nn_layer_t>& out, const uint32_t& type);
std::shared_ptr<dnet_base_t>& make_dnet(std::shared_ptr<dnet_base_t>& out, const int32_t& type);

// The same for an explicit level (tests, benchmarks, and the dispatch above).
std::shared_ptr<nn_layer_t>& make_layer_for_level(int level, std::shared_ptr<nn_layer_t>& out, const uint32_t& type);
std::shared_ptr<dnet_base_t>& make_dnet_for_level(int level, std::shared_ptr<dnet_base_t>& out, const int32_t& type);

// The row posterior kernel of the current level (errors as make_layer), and
// of an explicit one.
row_posteriors_fn posterior_kernel();
row_posteriors_fn posterior_kernel_for_level(int level);

SONARO_PROFILE_END
}  // namespace sonaro
