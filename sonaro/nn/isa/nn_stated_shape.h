#pragma once
// A description line's sizes against the shape of the tensor that follows
// it. The layers keep no storage of the stated sizes: the tensor, bounded by
// its file, is read first, and a line that lies about it is refused.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "sonaro/nn/isa/nn_isa.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

// True when every stated size (-1: not stated) equals the tensor's entry
// in the same place; otherwise logs an ERROR line naming `layer`, the stated
// shape and the tensor's and answers false. `names` label the entries, e.g.
// {"size", "isize"}.
bool stated_shape_fits(const char* layer, std::initializer_list<const char*> names,
                       std::initializer_list<int64_t> stated, std::initializer_list<int64_t> tensor);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
