#pragma once
// The result records the component hands to the platform's notifier: built
// for one Notify call and destroyed when it returns. The platform reads them
// in place, so their field order is fixed; their sizes follow the platform
// (the 32-bit platform's are 24, 36 and 16 bytes).

#include <vector>

#include "vesk/string/basic_string.h"

namespace sorvik1 {

struct RecognitionWord {
  vesk::BasicString<char16_t> text;
  float score = 0.0f;
  float start = 0.0f;  // seconds
  float end = 0.0f;    // seconds
};
static_assert(sizeof(RecognitionWord) == 32, "x86-64 layout of the word record");

struct RecognitionHypothesis {
  vesk::BasicString<char16_t> text;
  float score = 0.0f;
  float start = 0.0f;  // seconds
  float end = 0.0f;    // seconds
  std::vector<RecognitionWord> words;
};
static_assert(sizeof(RecognitionHypothesis) == 56, "x86-64 layout of the hypothesis record");

struct RecognitionResult {
  std::vector<RecognitionHypothesis> hypotheses;  // best first
  bool final = false;  // closes an utterance or the stream
};
static_assert(sizeof(RecognitionResult) == 32, "x86-64 layout of the result record");

}  // namespace sorvik1
