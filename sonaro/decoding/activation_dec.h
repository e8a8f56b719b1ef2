#pragma once
// The activation decoder processor ("activation_dec"): spots phrases of
// additional-word components with the light decoder and reports them with
// probabilities. Never restarts its decoder within a task.
//
// Settings: the stream decoder's but for "stream_ctx_store", "hypo_topn",
// "hypo_topn_thr", "add_dict_boost" and "split_mode", and (under the key prefix):
// "act_detect_thr", "not_argmax_pen", "delay_token_score",
// "max_sym_duration" (seconds per character), "word_am_score_thr".

#include "sonaro/decoding/stream_dec.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class activation_dec_t : public stream_dec_t {
 public:
  using stream_dec_t::stream_dec_t;

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  bool needs_parent() const override { return true; }  // decodes what the network gives
  numeric_settings_t numeric_settings() const override;

 protected:
  bool read_params(const config_base_t& config, const arg_map_t& args, decoder_params_t& out) override;
  bool reads_stream_settings() const override { return false; }
};

SONARO_PROFILE_END
}  // namespace sonaro
