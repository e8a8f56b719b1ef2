/*
 * Splits a stream of feature rows into speech segments: a network judges each row, and the
 * segmenter turns the judgements into segment ends and released rows. init reads the lengths and
 * thresholds that later calls leave alone; set_model binds the network and then runs set_params,
 * which sets the decision windows and the network options. process queues incoming rows, takes
 * them one at a time until a segment ends, and keeps the rest for the next call. reset clears
 * queue, segmenter and network together, so that nothing of one input reaches the next.
 */
#include "sonaro/nn/vad_nn_proc.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/nn/nn_dnet_rows.h"
#include "sonaro/nn/vad_frame_count.h"
#include "sonaro/nn/vad_nn_settings.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

const char* const kCastFail = "vad_nn_proc_t msg casting fail";

// Task modes the processor passes through.
bool passes_through(int32_t mode) { return mode == 0 || mode == 4; }

// The end of the input in a mode: STREAM and STREAMER on flag 16, VAD on
// flag 16 once every row has been seen.
bool input_final(int32_t mode, int flags, bool rows_pending) {
  if (!(flags & MSG_END)) return false;
  // These modes may be final with rows still queued; process then hands the rest to the segmenter
  // unjudged.
  if (mode == 2 || mode == 3) return true;
  return mode == 1 && !rows_pending;
}

// What the network reads and the detector's own times and shares
// (vad_nn_settings.h).
constexpr numeric_setting_t kVadNnSettings[] = {kDnetThreads,
                                                kDnetLstmFade,
                                                kVadTail,
                                                kVadMinBlock,
                                                vad_duration_setting("warning_dur"),
                                                vad_duration_setting("cut_dur"),
                                                vad_duration_setting("fix_bsize"),
                                                vad_duration_setting("warning_final_dur"),
                                                vad_duration_setting("cut_final_dur"),
                                                kVadFinalTimeout,
                                                vad_duration_setting("pre_final_timeout"),
                                                kVadVoicedShare,
                                                kVadUnvoicedShare};

}  // namespace

numeric_settings_t vad_nn_proc_t::numeric_settings() const { return kVadNnSettings; }

vad_nn_proc_t::~vad_nn_proc_t() = default;

// The decision windows are kept row by row and their shares summed every
// row: a window past an hour of 10 ms frames is refused.
constexpr int32_t kMaxWindowFrames = 360000;

// With args the caller's arguments take part in the lookup; with null only the configuration is
// read. At a 10 ms shift, 0.5 s gives 50 frames.
int32_t vad_nn_proc_t::frames_of(const config_base_t& config, const arg_map_t* args, const char* key,
                                 float fallback) {
  const float seconds = args ? read_arg_float_setting(config, kVadNnSettings, prefix + key, *args, fallback)
                             : read_float_setting(config, kVadNnSettings, prefix + key, fallback);
  // Negative durations stay allowed: below a frame they turn a detector off.
  return vad_frame_count(key, seconds, frame_shift(), -kVadFrameLimit);
}

// Loading, checking, unloading and binding all take the name from here, so they address the same
// component.
std::string vad_nn_proc_t::net_component_name(const rec_params_t& names) const {
  return dnet_component_name(names, model->get_config()->get_string(prefix + "name", ""));
}

// Has to run before set_model, which uses the thread count read here. The two timeouts are left to
// set_params.
bool vad_nn_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  threads = read_int_setting(*config, kVadNnSettings, prefix + "nthread", 1);
  vad_nn_settings_t& s = segmenter.settings;
  s.mode = config->get_task_mode(names.pipeline_name + "/mode", 0);
  s.tail = frames_of(*config, nullptr, "tail", 0.5f);
  s.voiced_threshold = read_float_setting(*config, kVadNnSettings, prefix + "voiced_th", 0.2f);
  s.unvoiced_threshold = read_float_setting(*config, kVadNnSettings, prefix + "unvoiced_th", 0.9f);
  s.min_block = frames_of(*config, nullptr, "min_bsize", 0.0f);
  s.warning = frames_of(*config, nullptr, "warning_dur", 60.0f);
  s.cut = frames_of(*config, nullptr, "cut_dur", 120.0f);
  s.fixed_block = frames_of(*config, nullptr, "fix_bsize", 0.0f);
  // The final limits never lie below the ordinary ones. With the defaults at a 10 ms shift,
  // cut_final_dur gives 9000 frames but is raised to the 12000 of cut_dur.
  s.final_warning = std::max(frames_of(*config, nullptr, "warning_final_dur", 60.0f), s.warning);
  s.final_cut = std::max(frames_of(*config, nullptr, "cut_final_dur", 90.0f), s.cut);
  s.rescoring = config->get_bool(prefix + "rescoring", false);
  // A fixed block size replaces min_bsize, even a larger one, so this must follow both reads.
  if (s.fixed_block > 0) s.min_block = s.fixed_block;
  return true;
}

// Only the two timeouts can be overridden through args; the rest comes from the configuration. A
// refused final_timeout throws before any setting is changed.
bool vad_nn_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  vad_nn_settings_t& s = segmenter.settings;
  const int32_t window = frames_of(*config, &args, "final_timeout", 0.5f);
  // Anything shorter than one frame is refused: 0.005 s at a 10 ms shift truncates to 0.
  if (window < 1 || window > kMaxWindowFrames)
    throw incorrect_use_exception("vad_nn_proc_t: final_timeout must give 1.." + std::to_string(kMaxWindowFrames) +
                                  " frames but gives " + std::to_string(window));
  s.final_timeout = window;
  // Not below the final timeout it is off, so it needs no limit of its own.
  s.pre_final_timeout = frames_of(*config, &args, "pre_final_timeout", 0.5f);
  // The defaults give both timeouts the same count, so the pre-final detector is off until it is
  // set shorter, such as 25 frames against 50.
  if (s.pre_final_timeout >= s.final_timeout || s.pre_final_timeout < 0) s.pre_final_timeout = -1;
  SONARO_LOG(LOG_INFO) << "VAD_NN: win/pre_final/voiced/unvoiced threshold: " << s.final_timeout << "/"
                       << s.pre_final_timeout << "/" << s.voiced_threshold << "/" << s.unvoiced_threshold;
  // The call takes no arguments, so both timeouts must already be stored in the settings.
  segmenter.refill_windows();
  const std::string extra = config->get_string(prefix + "extra", "");
  const bool multithread_pass = config->get_bool(prefix + "multithread_pass", false);
  // Taken from the model's settings only, as before, but in the range the
  // network options accept.
  const float lstm_fade = read_float_setting(*config, kVadNnSettings, prefix + "lstm_fade", 1.0f);
  // Without a network the options go nowhere; set_model runs this method again once one is bound.
  if (net) net->set_options(dnet_option_text(extra, multithread_pass, lstm_fade));
  return true;
}

bool vad_nn_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  component_name = net_component_name(names);
  return load_dnet_component(*model, component_name, model->get_config()->get_string(prefix + "name", ""),
                             component_path);
}

bool vad_nn_proc_t::check_model(const rec_params_t& names) {
  return has_dnet_component(*model, net_component_name(names));
}

bool vad_nn_proc_t::unload_model(const rec_params_t& names) {
  return remove_dnet_component(*model, net_component_name(names));
}

// The new network is held in a local until its width has been checked, so a failed bind or a
// mismatch leaves the previous one in place.
bool vad_nn_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  component_name = net_component_name(names);
  std::shared_ptr<dnet_base_t> made = bind_dnet_component(*model, component_name, threads, "VAD DNET");
  if (!made) return false;
  // Without a parent there is no width to compare here; check_input still tests each row.
  if (parent && parent->output_size() != made->input_size()) {
    SONARO_LOG(LOG_ERROR) << "feature size and VAD net size are incompatible. feature_size/input_size "
                          << parent->output_size() << "/" << made->input_size();
    return false;
  }
  net = std::move(made);
  return set_params(model->get_config(), {});
}

int vad_nn_proc_t::reset() {
  pending_rows.clear();
  segmenter.reset();
  if (net) net->reset();
  return 0;
}

int vad_nn_proc_t::input_size() { return net ? net->input_size() : -1; }

std::string vad_nn_proc_t::describe() {
  return "vad:nn(" + component_name + ":" + std::to_string(output_size()) + ")";
}

// Reads only the first output row, as process forwards one row per pass. A single value must
// exceed 0.5; otherwise the second value must exceed the first, so {0.4, 0.6} is speech and the
// tie {0.5, 0.5} is not. An empty output repeats the previous decision.
bool vad_nn_proc_t::decision_of(const std::vector<std::vector<float>>& output, bool last) {
  if (output.empty() || output.front().empty()) return last;
  const std::vector<float>& v = output.front();
  if (v.size() == 1) return v[0] > 0.5f;
  return v[1] > v[0];
}

// Runs over the whole message before any row is queued, so a refused message leaves pending_rows
// as it was.
void vad_nn_proc_t::check_input(const feat_msg_t& in) {
  if (!net) throw incorrect_use_exception("vad_nn_proc_t: no network bound");
  const auto width = static_cast<size_t>(net->input_size());
  for (const auto& row : in.rows)
    if (row.size() != width)
      throw incorrect_use_exception("vad_nn_proc_t: a feature row of " + std::to_string(row.size()) +
                                    " values for a network of " + std::to_string(width) + " inputs");
}

std::shared_ptr<msg_t> vad_nn_proc_t::process(std::shared_ptr<msg_t> msg) {
  const int32_t mode = segmenter.settings.mode;
  // Returned before the cast and the network check, so these modes accept any message type and
  // need no network.
  if (passes_through(mode)) return msg;
  auto* in = dynamic_cast<feat_msg_t*>(msg.get());
  if (!in) throw incorrect_use_exception(kCastFail);
  check_input(*in);

  pending_rows.insert(pending_rows.end(), in->rows.begin(), in->rows.end());
  segmenter.begin_call();
  bool segment_end = false;
  size_t seen = 0;
  // Stops at the first segment end, so one call closes at most one segment. If the fourth of 10
  // queued rows ends it, 6 stay queued and are judged first in the next call.
  while (seen < pending_rows.size() && !segment_end) {
    const std::vector<float>& row = pending_rows[seen];
    // One row per pass, so that each decision is known before the next row.
    const bool speech = decision_of(dnet_forward_rows(*net, {row}, dnet_forward_opts_t{}, "vad_nn_proc_t"), segmenter.last_decision);
    // The index counts from 0 in each call, not from the start of the input.
    segment_end = segmenter.push(row, speech, static_cast<int32_t>(seen));
    ++seen;
  }
  // Must come before input_final, whose VAD case asks whether rows are left.
  pending_rows.erase(pending_rows.begin(), pending_rows.begin() + static_cast<std::ptrdiff_t>(seen));

  const bool final = input_final(mode, in->flags, !pending_rows.empty());
  if (final) {
    segmenter.append_unprocessed(std::move(pending_rows));
    // A moved-from vector has no guaranteed content; clearing it makes the emptiness test below
    // reliable.
    pending_rows.clear();
  }
  vad_release_t released = segmenter.release(final, segment_end);
  // MSG_NO_DATA is then set or cleared from the queue alone, whatever the incoming message
  // carried: cleared, it tells the caller that rows are still waiting.
  int flags = released.state | in->flags;
  if (pending_rows.empty())
    flags |= MSG_NO_DATA;
  else
    flags &= ~MSG_NO_DATA;
  auto out = std::make_shared<feat_msg_t>(flags, std::move(released.rows));
  out->start_frame = segmenter.segment_start;
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
