#pragma once
// What every transcription of a vocabulary extension (either generation's)
// must hold, whatever its dictionaries and words: it names the word it was
// asked for and keeps within the extension's variant cap. Aborts (a fuzzer
// finding) otherwise.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sonaro/text/text_word_transform.h"

namespace sonaro::fuzz {

inline void check_transcription(const char* target, const std::string& word, const word_transform_t& t,
                                std::size_t max_variants) {
  if (t.text != word) {
    std::fprintf(stderr, "%s: the result names another word\n", target);
    std::abort();
  }
  if (t.parts.size() > max_variants) {
    std::fprintf(stderr, "%s: %zu variants\n", target, t.parts.size());
    std::abort();
  }
}

}  // namespace sonaro::fuzz
