/*
 * Cuts a stream of feature frames into utterances by scoring them with a network and voting over a
 * window of the decisions. Incoming frames join pending, run_pending scores them one by one, take
 * collects them in speech or the history, and a message is built from speech. A call ends at most
 * one utterance, so later frames wait in pending. set_params must fix the window before reset
 * fills it.
 */
#include "sorvik0/nn/vad_nn_proc.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/nn/nn_dnet_rows.h"
#include "sonaro/nn/vad_frame_count.h"
#include "sonaro/nn/vad_nn_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// What the network base reads and the detector's own times and shares
// (vad_nn_settings.h).
constexpr numeric_setting_t kLegacyVadNnSettings[] = {kDnetThreads,     kDnetLstmFade,   kVadTail,
                                                      kVadMinBlock,     kVadFinalTimeout, kVadVoicedShare,
                                                      kVadUnvoicedShare};

}  // namespace

numeric_settings_t vad_nn_proc_t::numeric_settings() const { return kLegacyVadNnSettings; }

namespace {

constexpr int32_t kStream = 2;
constexpr int32_t kStreamer = 3;

bool passes_through(int32_t mode) { return mode == 0 || mode == 4; }

template <typename Queue>
void keep_last(Queue& queue, int64_t count) {
  while (static_cast<int64_t>(queue.size()) > std::max<int64_t>(count, 0)) queue.pop_front();
}

// Takes the rows to end at the last counted frame: counter 120 and 20 rows give 100. The clamp
// covers rows collected without being counted, as 13 rows at counter 9 would give -4.
int32_t start_of(int32_t frame_counter, size_t rows) {
  return static_cast<int32_t>(std::max<int64_t>(0, static_cast<int64_t>(frame_counter) - static_cast<int64_t>(rows)));
}

}  // namespace

vad_nn_proc_t::vad_nn_proc_t(std::shared_ptr<model_t> model_) : net_proc_base_t(std::move(model_), "VAD DNET") {}

vad_nn_proc_t::~vad_nn_proc_t() = default;

// With args a request value can override the configured seconds; null args reads the configuration
// alone. At a 0.01 s shift, 0.25 s gives 25 frames.
int32_t vad_nn_proc_t::frames_of(const config_base_t& config, const arg_map_t* args, const char* key,
                                 float fallback) {
  const float seconds = args ? read_arg_float_setting(config, kLegacyVadNnSettings, prefix + key, *args, fallback)
                             : read_float_setting(config, kLegacyVadNnSettings, prefix + key, fallback);
  // A window must stay a countable number of frames.
  return vad_frame_count(key, seconds, frame_shift(), -1.0f);
}

bool vad_nn_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  net_proc_base_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  mode = config->get_task_mode(names.pipeline_name + "/mode", 0);
  tail = frames_of(*config, nullptr, "tail", 0.5f);
  voiced_threshold = read_float_setting(*config, kLegacyVadNnSettings, prefix + "voiced_th", 0.2f);
  unvoiced_threshold = read_float_setting(*config, kLegacyVadNnSettings, prefix + "unvoiced_th", 0.9f);
  min_bsize = frames_of(*config, nullptr, "min_bsize", 0.0f);
  rescoring = config->get_bool(prefix + "rescoring", false);
  return true;
}

bool vad_nn_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  const int32_t w = frames_of(*config, &args, "final_timeout", 0.5f);
  // The window's shares divide by W.
  if (w < 1)
    throw incorrect_use_exception("vad_nn_proc_t: final_timeout must hold at least one frame but gives " +
                                  std::to_string(w));
  window = w;
  SONARO_LOG(LOG_INFO) << "VAD_NN: win/voiced, unvoiced threshold: " << window << "/" << voiced_threshold << ","
                       << unvoiced_threshold;
  // Refilling only on a changed size keeps the decisions so far when the same window is set again.
  if (decisions.size() != window) decisions.refill(window);
  pass_network_options(*config, args);
  return true;
}

int vad_nn_proc_t::reset() {
  hand_out = 0;
  frame_counter = 0;
  pending.clear();
  pending.shrink_to_fit();
  // A window of voice lets the first frames out whatever their scores; at W 10 and a threshold of
  // 0.9, nine no-voice decisions in a row end the utterance.
  decisions.refill(window);
  in_speech = true;
  history.clear();
  rescoring_rows.clear();
  // Frames of an utterance a task left open must not open the next task's.
  speech.clear();
  if (net) net->reset();
  return 0;
}

std::string vad_nn_proc_t::describe() { return "vad:nn(" + component_name + ":" + std::to_string(output_size()) + ")"; }

bool vad_nn_proc_t::voice_of(const std::vector<float>& frame) {
  dnet_forward_opts_t opts;
  opts.layer_arg = 0;
  const rows_t out = dnet_forward_rows(*net, {frame}, opts, "vad_nn_proc_t");
  if (out.empty() || out.front().size() < 2)
    throw runtime_exception("vad_nn_proc_t: the network answered no row of two values");
  // A tie counts as no voice.
  return out.front()[1] > out.front()[0];
}

bool vad_nn_proc_t::take(const std::vector<float>& frame, bool voice) {
  decisions.push(voice);
  history.push_back(frame);
  keep_last(history, tail);
  if (decisions.size() != window) return false;
  const float share = static_cast<float>(decisions.sum()) / static_cast<float>(window);
  if (in_speech) {
    speech.push_back(frame);
    return static_cast<float>(1.0 - static_cast<double>(share)) >= unvoiced_threshold;
  }
  if (share >= voiced_threshold) {
    // With a tail of at least one frame the history already ends with this frame, so it is not
    // pushed separately.
    speech.insert(speech.end(), history.begin(), history.end());
    in_speech = true;
  }
  return false;
}

bool vad_nn_proc_t::run_pending() {
  size_t done = 0;
  try {
    for (; done < pending.size(); ++done) {
      // This can throw, so it runs before take changes any state: if the third of five frames
      // fails, two are counted and three stay pending.
      const bool voice = voice_of(pending[done]);
      if (take(pending[done], voice)) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done + 1));
        in_speech = false;
        // The history outlives the utterance, so the next opening can reach back into it, here by
        // at most W frames.
        keep_last(history, window);
        ++frame_counter;
        return true;
      }
      ++frame_counter;
    }
  } catch (...) {
    // The frames run so far are counted; the rest wait for the next call.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    throw;
  }
  pending.clear();
  return false;
}

// Closes the utterance: kStreamer sends the rows not yet handed out, kStream the whole speech, and
// other modes add no rows and leave the start at 0.
std::shared_ptr<feat_msg_t> vad_nn_proc_t::utterance_end_message(int flags) {
  rows_t rows;
  int32_t start = 0;
  if (mode == kStreamer || mode == kStream) {
    if (mode == kStreamer)
      rows.assign(speech.begin() + std::min<std::ptrdiff_t>(hand_out, static_cast<std::ptrdiff_t>(speech.size())),
                  speech.end());
    else
      rows = std::move(speech);
    start = start_of(frame_counter, rows.size());
  }
  // Earlier hand-outs come first, but start still refers to the new rows: in kStreamer, 5 rows
  // sent before and 9 new ones give 14 rows with start 5.
  if (rescoring) {
    rescoring_rows.insert(rescoring_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    rows = std::move(rescoring_rows);
    rescoring_rows.clear();
  }
  speech.clear();
  hand_out = 0;
  auto out = std::make_shared<feat_msg_t>(flags | MSG_FINAL, std::move(rows));
  out->start_frame = start;
  return out;
}

std::shared_ptr<feat_msg_t> vad_nn_proc_t::speech_message(int flags) {
  const auto collected = static_cast<int64_t>(speech.size());
  auto out = std::make_shared<feat_msg_t>(flags | MSG_DATA);
  // Below min_bsize new rows the message goes out empty and hand_out stays, so rows add up: at 4,
  // three wait and a fourth releases all four.
  if (min_bsize > 0 && collected - hand_out < min_bsize) return out;
  out->rows.assign(speech.begin() + hand_out, speech.end());
  hand_out = static_cast<int32_t>(collected);
  out->start_frame = start_of(frame_counter, out->rows.size());
  if (rescoring) rescoring_rows.insert(rescoring_rows.end(), out->rows.begin(), out->rows.end());
  return out;
}

std::shared_ptr<msg_t> vad_nn_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (passes_through(mode)) return msg;
  auto* in = dynamic_cast<feat_msg_t*>(msg.get());
  if (!in) throw incorrect_use_exception("vad_nn_proc_t msg casting fail");
  // Checked before pending grows, so a refused message leaves no frames behind; an empty message
  // with nothing pending needs no network.
  if (!net && !(pending.empty() && in->rows.empty())) throw incorrect_use_exception("vad_nn_proc_t: no network bound");

  pending.insert(pending.end(), in->rows.begin(), in->rows.end());
  const bool ended = run_pending();
  const bool final = (in->flags & MSG_END) != 0;
  // Frames remain here only behind an utterance end, and they join that same utterance unrun: at W
  // 10, nine no-voice frames that end it and four more give 13 rows.
  if (final) {
    speech.insert(speech.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    pending.clear();
  }
  std::shared_ptr<feat_msg_t> out = ended || final ? utterance_end_message(in->flags) : speech_message(in->flags);
  if (pending.empty())
    out->flags |= MSG_NO_DATA;
  else
    out->flags &= ~MSG_NO_DATA;
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
