#pragma once
// The result records handed to the client: plain values, copied from the
// recogniser's records by make_asr_results.

#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

struct asr_word_t {
  std::string word;
#if !SONARO_LEGACY
  std::string text2;
#endif
  float start = 0.0f;  // seconds
  float end = 0.0f;    // seconds
  float score = 0.0f;
};

struct asr_hypo_t {
  std::string text;
#if !SONARO_LEGACY
  std::string text2;
#endif
  std::vector<asr_word_t> words;
  float start = 0.0f;  // seconds
  float end = 0.0f;    // seconds
  float score = 0.0f;
  // The first counter triple of the hypothesis, in this order.
  int32_t num1 = 0;
  int32_t num3 = 0;
  int32_t num2 = 0;
};

struct asr_alternative_t {
  std::string text;
  float value_1 = 0.0f;  // the word end's score
  int32_t value_2 = 0;   // always 0
  int32_t value_3 = 0;   // start frame
  int32_t value_4 = 0;   // end frame
  bool flag = false;     // on the best path
  float value_5 = 0.0f;
  float value_6 = 0.0f;
  std::vector<std::string> texts;  // always empty
  bool flag2 = false;              // always false
};

struct asr_result_t {
  int32_t task_id = 0;
  int32_t final = 0;  // 1 closes an utterance or the stream
  std::vector<asr_hypo_t> hypotheses;                        // best first
  std::vector<std::vector<asr_alternative_t>> alternatives;  // per position
  std::string text;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
