#pragma once
// The acoustic-model confidence processor ("conf_am"): from the network rows
// kept in a decoder message's trace, a confidence for every word of every
// hypothesis and one per hypothesis; the hypotheses are then re-sorted.
// Settings (under the key prefix, request arguments override):
// "out_score" (false: messages pass unchanged) and "rescor_alpha".
// Within an utterance each frame's evidence and each hypothesis's path are
// kept from message to message (conf_frame_evidence.h, conf_path.h); a
// message that closes the utterance lets them go.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/decoding/conf_frame_evidence.h"
#include "sonaro/decoding/conf_path.h"
#include "sonaro/decoding/word_conf_stats.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class conf_am_proc_t : public proc_t {
 public:
  explicit conf_am_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

  // Also takes the blank from the dictionary of the request's first "dec"
  // component (0 without one).
  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  std::string describe() override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;
  // Scores only the words its path counted anew, puts the decoder's scores
  // back where it does not score, and lowers `kept` to the first score that
  // changed.
  bool keeps_word_revisions() const override { return true; }

  bool out_score = true;
  float rescor_alpha = 0.5f;
  int blank_id = 0;

 private:
  // Per hypothesis position: the revision stamp of the hypothesis last
  // scored there (0: the last one there was not), and the decoder's scores
  // of its words.
  struct scored_t {
    uint64_t stamp = 0;
    std::vector<float> decoder_scores;
  };

  void score_hypothesis(rec_hypo_t& hypo, conf_path_t& path, scored_t& last, const decoder_trace_t& trace,
                        bool single);
  // A hypothesis not scored has the decoder's scores, also in the words kept
  // from one scored before.
  static void leave_unscored(rec_hypo_t& hypo, scored_t& last);
  void forget_utterance();

  conf_frame_evidence_t evidence;
  std::vector<conf_path_t> paths;  // one per hypothesis position
  std::vector<scored_t> scored;  // one per hypothesis position
  std::vector<float> confidences;
};

SONARO_PROFILE_END
}  // namespace sonaro
