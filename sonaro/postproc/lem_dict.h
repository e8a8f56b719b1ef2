#pragma once
// The lemma table of the quality check: word -> lemma, both upper-cased,
// read from a member of the model archive. Read-only once loaded.

#include <map>
#include <string>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lem_dict {
 public:
  // Replaces the table with the member `file` of the archive at `path`:
  // one entry per line, the first two blank- or tab-separated fields are
  // the word and its lemma, and the first line for a word wins (the last
  // one in the legacy profile). False (and
  // an empty table) when the member cannot be opened.
  bool load(const std::string& path, const std::string& file);

  // The word's lemma, or the upper-cased word when it has none. Upper-casing
  // keeps "Ё" apart from "Е".
  std::string lookup(std::string word) const;

  size_t size() const { return lemmas_.size(); }

 private:
  std::map<std::string, std::string> lemmas_;
};

SONARO_PROFILE_END
}  // namespace sonaro
