#pragma once
// What a decoder needs of one language-model component: its n-gram model,
// lexical tree, subword dictionary, kind and stop-words companion. The
// processors fill it from lm_component_base_t; tests build it directly.

#include <memory>

#include "sonaro/lm/dict_base.h"
#include "sonaro/lm/lextree.h"
#include "sonaro/lm/lm_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum lm_kind : int {
  LM_KIND_BASE = 0,   // loaded from the archive
  LM_KIND_ADD = 1,    // additional words built from phrases
  LM_KIND_STOP = 2,   // stop words (filler)
};

struct decoder_source_t {
  std::shared_ptr<lm_base_t> lm;
  std::shared_ptr<lextree_t> lextree;
  std::shared_ptr<dict_base_t> dict;  // may be empty
  int kind = LM_KIND_BASE;
  std::shared_ptr<decoder_source_t> stop;  // may be empty
};

SONARO_PROFILE_END
}  // namespace sonaro
