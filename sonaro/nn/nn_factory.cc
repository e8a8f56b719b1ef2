/*
 * Maps an instruction-set level to the namespace whose factories build the layer, network or row
 * kernel. The calls without a level ask cpu_info_t for the current one and forward to their
 * explicit-level counterpart, so the switches here are the sole place where a level picks a build.
 * A new level needs a case in all three switches.
 */
#include "sonaro/nn/nn_factory.h"

#include "sonaro/core/cpu_info.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/nn_isa_factories.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Being noreturn lets the switches end in this call without a return value after it.
[[noreturn]] void refuse_level() {
  const char* text = "Can't support this CPU. Instruction set is below SSE2.";
  SONARO_LOG(LOG_ERROR) << text;
  throw incorrect_use_exception(text);
}

}  // namespace

std::shared_ptr<nn_layer_t>& make_layer_for_level(int level, std::shared_ptr<nn_layer_t>& out, const uint32_t& type) {
  switch (level) {
    case 1: return SSE2::make_layer(out, type);
    case 2: return AVX::make_layer(out, type);
    case 3: return AVX2::make_layer(out, type);
    // A level other than 1, 2 or 3 is refused before any factory runs, which is why out keeps its
    // old value.
    default: refuse_level();
  }
}

std::shared_ptr<dnet_base_t>& make_dnet_for_level(int level, std::shared_ptr<dnet_base_t>& out, const int32_t& type) {
  switch (level) {
    case 1: return SSE2::make_dnet(out, type);
    case 2: return AVX::make_dnet(out, type);
    case 3: return AVX2::make_dnet(out, type);
    default: refuse_level();
  }
}

row_posteriors_fn posterior_kernel_for_level(int level) {
  switch (level) {
    case 1: return SSE2::make_posterior_kernel();
    case 2: return AVX::make_posterior_kernel();
    case 3: return AVX2::make_posterior_kernel();
    default: refuse_level();
  }
}

// The level is read anew on each call; a pointer fetched earlier stays with the build it came
// from.
row_posteriors_fn posterior_kernel() { return posterior_kernel_for_level(cpu_info_t::instance().instruction_set()); }

std::shared_ptr<nn_layer_t>& make_layer(std::shared_ptr<nn_layer_t>& out, const uint32_t& type) {
  return make_layer_for_level(cpu_info_t::instance().instruction_set(), out, type);
}

std::shared_ptr<dnet_base_t>& make_dnet(std::shared_ptr<dnet_base_t>& out, const int32_t& type) {
  return make_dnet_for_level(cpu_info_t::instance().instruction_set(), out, type);
}

SONARO_PROFILE_END
}  // namespace sonaro
