/*
 * Decides which instruction-set build of the kernels may run. One cached probe of the processor
 * answers every query, so the answers agree with each other for the life of the process. Kernel
 * constructors pass the requested build through torch_feat_checked_isa(), which turns an
 * impossible request into an exception at construction instead of an illegal instruction later.
 */
#include "sonaro/frontend/torch_feat_isa.h"

#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The compiler's probe also checks that the operating system saves the wide
// registers, so a build whose instructions would fault is never chosen.
torch_feat_isa_t probe_torch_feat_isa() {
  // Has to come before the queries below, in case the probe runs from a static constructor.
  __builtin_cpu_init();
  // The AVX2 kernels also use fused multiply-adds, so one feature without the other is not enough.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return torch_feat_isa_t::avx2;
  return torch_feat_isa_t::baseline;
}

}  // namespace

torch_feat_isa_t torch_feat_best_isa() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const torch_feat_isa_t best = probe_torch_feat_isa();
  return best;
}

bool torch_feat_isa_runs(torch_feat_isa_t isa) {
  return isa == torch_feat_isa_t::baseline || torch_feat_best_isa() == torch_feat_isa_t::avx2;
}

std::vector<torch_feat_isa_t> torch_feat_runnable_isas() {
  std::vector<torch_feat_isa_t> isas{torch_feat_isa_t::baseline};
  if (torch_feat_isa_runs(torch_feat_isa_t::avx2)) isas.push_back(torch_feat_isa_t::avx2);
  return isas;
}

const char* torch_feat_isa_name(torch_feat_isa_t isa) { return isa == torch_feat_isa_t::avx2 ? "avx2" : "baseline"; }

torch_feat_isa_t torch_feat_checked_isa(torch_feat_isa_t isa, const char* user) {
  if (!torch_feat_isa_runs(isa))
    throw incorrect_use_exception(std::string(user) + ": this processor cannot run the " + torch_feat_isa_name(isa) +
                                  " build");
  return isa;
}

SONARO_PROFILE_END
}  // namespace sonaro
