#pragma once
// One language model a decoder searches: its automaton, tree and kind.

#include <memory>

#include "sonaro/decoding/dynamic_fst.h"
#include "sonaro/lm/lextree.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct decoder_lm_t {
  std::shared_ptr<lm_fst_t> fst;
  std::shared_ptr<lextree_t> lextree;
  int kind = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
