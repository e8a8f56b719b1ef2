#pragma once
// One recognition hypothesis, as decoders fill it, post-processors rewrite it
// and the recogniser collects it.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/path_word.h"
#include "sonaro/core/rec_word.h"
#include "sonaro/core/word_revision.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct rec_hypo_t {
  std::vector<rec_word_t> words;  // in order
  std::string text;               // the words joined by single blanks
#if !SONARO_LEGACY
  std::string text2;              // carried to the client
#endif
  // Counters of the quality-measuring processor in three triples (words,
  // characters, lemmas), 0 as the decoders build the hypothesis. Only the
  // first triple reaches the client.
  int32_t num1 = 0;
  int32_t num2 = 0;
  int32_t num3 = 0;
  int32_t num4 = 0;
  int32_t num5 = 0;
  int32_t num6 = 0;
  int32_t num7 = 0;
  int32_t num8 = 0;
  int32_t num9 = 0;
  float start = 0.0f;       // seconds: the first word's start
  float end = 0.0f;         // seconds: the last word's end
  float score = 0.0f;       // confidence, the value printed after "#score:"
  float path_score = 0.0f;  // the decoder's score of the search path
  std::string ext_text;     // written by the recogniser
  std::vector<path_word_t> word_ends;  // the path's word ends, in time order
  word_revision_t revision;            // which earlier hypothesis's words these revise

  // Equal after punctuation and "-" are removed and both texts upper-cased
  // (both yo letters folded to the capital ye).
  bool same_text(const rec_hypo_t& other) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
