#include "sonaro/decoding/activation_dec.h"

#include <cmath>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool activation_dec_t::read_params(const config_base_t& config, const arg_map_t& args, decoder_params_t& p) {
  if (!stream_dec_t::read_params(config, args, p)) return false;
  p.log_act_thr = std::log(get_arg_float_in(config, prefix + "act_detect_thr", args, 0.8f, kUnitRange));
#if SONARO_LEGACY
  p.not_best_pen = get_arg_float_in(config, prefix + "not_argmax_pen", args, -0.5f, kScoreRange);
  p.delay_token_score = get_arg_float_in(config, prefix + "delay_token_score", args, -0.5f, kScoreRange);
  p.max_frames_per_char = get_arg_float_in(config, prefix + "max_sym_duration", args, 0.12f, kDurationRange) / frame_shift();
#else
  p.not_best_pen = get_arg_float_in(config, prefix + "not_argmax_pen", args, 0.0f, kScoreRange);
  p.delay_token_score = get_arg_float_in(config, prefix + "delay_token_score", args, -1000.0f, kScoreRange);
  p.max_frames_per_char = get_arg_float_in(config, prefix + "max_sym_duration", args, 0.12f, kDurationRange) / frame_shift();
  p.min_am_per_frame = get_arg_float_in(config, prefix + "word_am_score_thr", args, -1000.0f, kScoreRange);
#endif
  return true;
}

bool activation_dec_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  if (!config) return false;
  decoder_params_t p;
  if (!read_params(*config, args, p)) return false;
  if (decoder) decoder->set_params(p);
  return true;
}

std::shared_ptr<msg_t> activation_dec_t::process(std::shared_ptr<msg_t> msg) {
  if (task_mode == 4) {
    throw incorrect_use_exception("activation_dec_t doesn't support SW_STREAMER mode, check your config");
  }
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(msg);
  if (!feat) throw incorrect_use_exception("activation_dec_t msg casting fail. activation_dec_t needs feat msg.");
  if (!decoder) throw incorrect_use_exception("activation_dec_t has no decoder: set_model failed or was not called");
  int flags = msg->flags;
  rec_result_t result;
  decoder_trace_t trace;
  if (!feat->rows.empty()) {
    scale_rows(feat->rows);
    if (frames_decoded == 0) frame_offset = feat->start_frame;
    buffer_rows(feat->rows);
    for (const auto& row : feat->rows) decode_row(row);
    result = decoder->get_result(trace);
    flags |= MSG_FINAL;
    for (rec_hypo_t& h : result.hypotheses) {
      h.score = std::exp(h.score);
      for (rec_word_t& w : h.words) w.score = std::exp(w.score);
    }
  }
  apply_time_marks(result);
  if (!result.hypotheses.empty()) {
    while (dropped < max_hypo_end && !buffer.empty()) {
      buffer.pop_front();
      ++dropped;
    }
  }
#if !SONARO_LEGACY
  if (auto ext = std::dynamic_pointer_cast<feat_ext_msg_t>(msg)) {
    return std::make_shared<decoder_ext_msg_t>(flags, std::move(result), std::move(trace), ext->extra_rows);
  }
#endif
  return std::make_shared<decoder_msg_t>(flags, std::move(result), std::move(trace));
}

SONARO_PROFILE_END
}  // namespace sonaro
