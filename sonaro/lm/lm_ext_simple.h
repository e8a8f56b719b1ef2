#pragma once
// Word-list extension: a tab-separated list ("word<TAB>written form" per
// line) read from a model archive member. Read-only after construction, so
// any number of threads may transcribe at once.

#include <cstdint>
#include <map>
#include <string>

#include "sonaro/lm/lm_ext_dict_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_ext_simple_t : public lm_ext_dict_base_t {
 public:
  // Reads member `file` of the archive `path`. A missing member only logs an
  // INFO warning and leaves the list empty. Lines with fewer than two columns
  // are skipped; the first column is upper-cased into the key, a repeated key
  // keeps the later value, further columns are ignored.
  lm_ext_simple_t(std::string path, std::string file);

  // Looks the word up upper-cased, trailing punctuation stripped: code -1 and
  // the stored value when found, else code 0 and the word itself.
  word_transform_t transcribe(std::string word) override;
  int32_t size() override { return static_cast<int32_t>(words.size()); }
  void clear() override { words.clear(); }

  std::map<std::string, std::string> words;
};

SONARO_PROFILE_END
}  // namespace sonaro
