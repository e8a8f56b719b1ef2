#pragma once
// Instruction-set builds of the torch-style extractor's hot kernels. The
// baseline build runs everywhere; the AVX2 build (with FMA) is chosen when the
// processor and the operating system support it. Results of the two builds
// differ in rounding only.

#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum class torch_feat_isa_t { baseline, avx2 };

// The widest build this processor runs; probed once.
torch_feat_isa_t torch_feat_best_isa();
bool torch_feat_isa_runs(torch_feat_isa_t isa);
// Every build this processor runs, baseline first.
std::vector<torch_feat_isa_t> torch_feat_runnable_isas();
const char* torch_feat_isa_name(torch_feat_isa_t isa);
// isa, or incorrect_use_exception naming `user` where this processor cannot run it.
torch_feat_isa_t torch_feat_checked_isa(torch_feat_isa_t isa, const char* user);

SONARO_PROFILE_END
}  // namespace sonaro
