#pragma once
// Vocabulary extension consulted by a subword dictionary for a word that the
// BPE model cannot spell without unknown subwords: it offers the word's
// spoken variants as plain words.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/text/text_word_transform.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_ext_dict_base_t {
 public:
  virtual ~lm_ext_dict_base_t() = default;
  virtual word_transform_t transcribe(std::string word) = 0;
  // Number of entries (a word list's words; 0 for extensions without a list).
  virtual int32_t size() = 0;
  // Drops the entries or the cache.
  virtual void clear() = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
