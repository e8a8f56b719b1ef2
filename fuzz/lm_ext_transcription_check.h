#pragma once
// What every transcription of the vocabulary extension must hold, whatever
// its dictionaries and words: it names the word it was asked for and keeps
// within the variant cap. Aborts (a fuzzer finding) otherwise.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sonaro/lm/lm_ext_dict.h"

namespace sonaro::fuzz {

inline void check_transcription(const char* target, const std::string& word, const word_transform_t& t) {
  if (t.text != word) {
    std::fprintf(stderr, "%s: the result names another word\n", target);
    std::abort();
  }
  if (t.parts.size() > lm_ext_dict_t::max_word_variants) {
    std::fprintf(stderr, "%s: %zu variants\n", target, t.parts.size());
    std::abort();
  }
}

}  // namespace sonaro::fuzz
