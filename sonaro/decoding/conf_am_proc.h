#pragma once
// The acoustic-model confidence processor ("conf_am"): from the network rows
// kept in a decoder message's trace, a confidence for every word of every
// hypothesis and one per hypothesis; the hypotheses are then re-sorted.
// Settings (under the key prefix, request arguments override):
// "out_score" (false: messages pass unchanged) and "rescor_alpha".

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct word_conf_stats_t {
  int32_t word = 0;
  int32_t lm_index = 0;
  std::vector<float> posterior_sums;
  std::vector<float> argmax_counts;
  std::vector<float> label_counts;
};

// One hypothesis's statistics. The processor keeps one and reuses its
// storage, so scoring every partial result of a long utterance allocates
// nothing once the longest hypothesis has been seen.
struct conf_accum_t {
  std::vector<word_conf_stats_t> words;  // the first `used` belong to the hypothesis
  size_t used = 0;
  size_t label_frames = 0;  // path frames with a symbol other than the blank
  size_t argmax_hits = 0;   // of those, frames whose symbol is the row's first largest value
  std::vector<float> confidences;
};

class conf_am_proc_t : public proc_t {
 public:
  explicit conf_am_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

  // Also takes the blank from the dictionary of the request's first "dec"
  // component (0 without one).
  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  std::string describe() override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  bool out_score = true;
  float rescor_alpha = 0.5f;
  int blank_id = 0;

 private:
  void score_hypothesis(rec_hypo_t& hypo, const decoder_trace_t& trace, bool single);
  void accumulate(conf_accum_t& acc, const decoder_trace_t& trace, int position, const frame_token_t& r) const;

  conf_accum_t scratch;
};

SONARO_PROFILE_END
}  // namespace sonaro
