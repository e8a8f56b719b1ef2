#pragma once
// Language-model state carried by every search path: the two most recent
// word ids. A position that holds no word holds kLmNoWord (-1), never 0:
// id 0 is "<unk>", which a model may list in an n-gram's history, and a 0
// there would read "<s>" as "<unk> <s>". Models whose tables zero-fill the
// unused positions map kLmNoWord to 0 where they look up. Plain data,
// compared with memcmp.

#include <cstdint>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr int32_t kLmNoWord = -1;

struct lm_context_t {
  int32_t last = kLmNoWord;  // most recent word id
  int32_t prev = kLmNoWord;  // the word before it
  bool operator==(const lm_context_t&) const = default;
};

// Before any word; the context the vocabulary's look-ahead scores use.
inline constexpr lm_context_t kLmEmptyContext{kLmNoWord, kLmNoWord};
// After "<s>" (id 1): where every search path begins.
inline constexpr lm_context_t kLmStartContext{1, kLmNoWord};

SONARO_PROFILE_END
}  // namespace sonaro
