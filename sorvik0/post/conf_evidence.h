#pragma once
// The acoustic evidence of one hypothesis that the confidence processor
// ("conf") feeds its two networks: walking the decoder's trace back along
// the hypothesis's path, per word the posterior sums, arg-max counts and
// label counts of the frames it spans, and per labelled frame its scores.
// Also the networks' input rows built from it.

#include <cstdint>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/path_word.h"
#include "sonaro/decoding/conf_am_proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct frame_posterior_t {
  int32_t position = 0;       // trace record
  int32_t label = 0;          // symbol the path's token sits on
  std::vector<float> scores;  // the record's network scores
};

struct conf_evidence_t {
  std::vector<frame_posterior_t> frames;
  std::vector<word_conf_stats_t> words;  // after collect: in time order
  size_t width = 0;                      // scores per frame, N
};

// The width is that of the trace's first record holding scores (a squeeze
// decoder's word-end records hold none). The walk stops where the trace
// ends or a token index leaves it; symbols met before the first real word
// (an id above 2) count for no word, and a record without scores adds no
// arg-max count. Words of models the trace does not use are dropped.
void collect_conf_evidence(const decoder_trace_t& trace, const std::vector<path_word_t>& path, conf_evidence_t& out);

// One row per word: [posterior sums, arg-max counts, label counts].
void conf_word_rows(const conf_evidence_t& e, std::vector<std::vector<float>>& rows);

// One row of 4N per frame: the kept symbols' probabilities in blocks 0 and
// 3, the label's one-hot in block 1, in block 2 the label's probability
// and in block 3 at the label one minus it. Turns the frames' scores into
// probabilities.
void conf_utterance_rows(conf_evidence_t& e, std::vector<std::vector<float>>& rows);

// The symbols of a frame, most probable first, up to and including the one
// at which their running sum passes 0.98 or whose probability is below
// 0.0001.
void conf_kept_symbols(const std::vector<float>& probabilities, std::vector<int32_t>& kept);

// 0.1 x the expected class of a row of log-probabilities over classes 0..K-1.
float conf_expected_class(const std::vector<float>& log_probabilities);

SONARO_PROFILE_END
}  // namespace sonaro
