#pragma once
// Shared steps of the normalisation layers.

#include <initializer_list>

#include "sonaro/core/input_file.h"
#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// "num_features" from a parameter list, read through its declared range;
// 0 when absent, -1 (the refusal logged after "<layer>: ") outside it.
int32_t num_features_param(const std::vector<std::pair<std::string, std::string>>& args, const char* layer);

// Reads one 1-D vector record per target, in order. Logs `rank_message` and
// answers false at the first record of the wrong rank, and logs and answers
// false for a vector whose length is not `length`.
bool load_feature_vectors(sonaro::iof_t in, std::initializer_list<dense_vector_t*> targets, long length,
                          const char* rank_message);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
