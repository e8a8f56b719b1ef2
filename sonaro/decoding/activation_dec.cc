/*
 * Decodes messages of network rows into spotted phrases with probabilities. read_params() turns
 * the settings into decoder parameters, set_params() hands them to the decoder if there is one,
 * and process() needs that decoder in place. For each message with rows, process() scales, buffers
 * and decodes them, then takes a result at once and trims the row buffer behind the hypotheses
 * found.
 */
#include "sonaro/decoding/activation_dec.h"

#include <cmath>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/decoding/decoder_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// The shared decoder keys and the spotting ones: "act_detect_thr" a
// probability, the penalties and the word threshold scores,
// "max_sym_duration" up to an hour.
constexpr auto kActivationDecSettings = joined_settings(kDecSharedSettings, std::array{
    real_setting("act_detect_thr", kUnitRange.low, kUnitRange.high),
    decoder_score_setting("not_argmax_pen"),
    decoder_score_setting("delay_token_score"),
    real_setting("max_sym_duration", kDurationRange.low, kDurationRange.high),
#if !SONARO_LEGACY
    decoder_score_setting("word_am_score_thr"),
#endif
});

}  // namespace

numeric_settings_t activation_dec_t::numeric_settings() const { return kActivationDecSettings; }

bool activation_dec_t::read_params(const config_base_t& config, const arg_map_t& args, decoder_params_t& p) {
  // Its own keys are read (and refused) even when the shared ones fail.
  const bool shared = stream_dec_t::read_params(config, args, p);
  const auto read = [&](const char* key, float fallback) {
    return read_arg_float_setting(config, kActivationDecSettings, prefix + key, args, fallback);
  };
  // Kept as a logarithm, like the scores that process() later exponentiates: the fallback 0.8
  // becomes about -0.223.
  p.log_act_thr = std::log(read("act_detect_thr", 0.8f));
#if SONARO_LEGACY
  // The fallbacks differ between the two profiles, so a configuration that leaves these keys out
  // gets other penalties in each.
  p.not_best_pen = read("not_argmax_pen", -0.5f);
  p.delay_token_score = read("delay_token_score", -0.5f);
  p.max_frames_per_char = read("max_sym_duration", 0.12f) / frame_shift();
#else
  p.not_best_pen = read("not_argmax_pen", 0.0f);
  p.delay_token_score = read("delay_token_score", -1000.0f);
  // Seconds become frames: with a frame shift of 0.03 s, the fallback 0.12 s gives 4 frames.
  p.max_frames_per_char = read("max_sym_duration", 0.12f) / frame_shift();
  p.min_am_per_frame = read("word_am_score_thr", -1000.0f);
#endif
  return shared;
}

// The values are gathered in a local object, so the decoder is given them only after the whole
// read has succeeded. Without a decoder the settings are still read and the call returns true.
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
  // msg cannot be null here, because a null pointer would have failed the cast above.
  int flags = msg->flags;
  rec_result_t result;
  decoder_trace_t trace;
  if (!feat->rows.empty()) {
    scale_rows(feat->rows);
    // The offset is taken while no frame has been decoded, so this must stay ahead of the decoding
    // loop.
    if (frames_decoded == 0) frame_offset = feat->start_frame;
    buffer_rows(feat->rows);
    for (const auto& row : feat->rows) decode_row(row);
    result = decoder->get_result(trace);
    // A message with rows goes out as final even when nothing was spotted; one without rows skips
    // decoding and keeps its incoming flags.
    flags |= MSG_FINAL;
    for (rec_hypo_t& h : result.hypotheses) {
      // Log scores become probabilities: -0.105 gives about 0.9.
      h.score = std::exp(h.score);
      for (rec_word_t& w : h.words) w.score = std::exp(w.score);
    }
  }
  apply_time_marks(result);
  if (!result.hypotheses.empty()) {
    // dropped counts the rows already removed from the front. With dropped at 10 and max_hypo_end
    // at 14, four rows go, or fewer if the buffer runs out first.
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
