#pragma once
// The legacy "vad_nn" processor: runs the voice-activity network over each
// feature frame alone (voice when its second output exceeds the first),
// smooths the decisions over a window of W frames and groups the frames into
// utterances: speech opens when the window's voice share reaches the voiced
// threshold (the last `tail` frames lead in) and ends when its no-voice share
// reaches the unvoiced threshold. Frames of an open utterance leave with
// flag 2, its end with flag 4; in the FILE and SW_STREAMER modes messages
// pass unchanged. After reset the processor is in speech with a window full
// of voice. One stream, one thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/msg.h"
#include "sorvik0/nn/net_proc_base.h"
#include "sorvik0/nn/vad_decision_window.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class vad_nn_proc_t : public net_proc_base_t {
 public:
  explicit vad_nn_proc_t(std::shared_ptr<model_t> model_);
  ~vad_nn_proc_t() override;

  // Durations become frames of the source's frame shift; throws
  // incorrect_use_exception for one that gives no frame count.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // Throws incorrect_use_exception when "final_timeout" holds no frame.
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  int reset() override;
  std::string describe() override;
  // Throws incorrect_use_exception for another kind than a feature message
  // (null included) or frames with no network bound, and runtime_exception
  // for a network answer without a row of two values; frames already run
  // stay counted, the others stay pending.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  using rows_t = std::vector<std::vector<float>>;

  int32_t hand_out = 0;       // index of the next collected frame to hand out
  int32_t frame_counter = 0;  // frames run through the network since reset
  rows_t speech;              // the utterance's collected frames
  std::deque<std::vector<float>> history;  // the last `tail` frames run
  rows_t pending;             // frames not run yet
  bool rescoring = false;     // the end also hands out the utterance's earlier frames
  rows_t rescoring_rows;
  int32_t mode = 0;           // task mode
  int32_t window = 30;        // W, frames
  int32_t tail = 30;          // frames
  int32_t min_bsize = 0;      // fewest new frames worth a message; 0: any
  float voiced_threshold = 0.2f;
  float unvoiced_threshold = 0.9f;
  bool in_speech = true;
  vad_decision_window_t decisions;

 private:
  // trunc(seconds / frame shift) of the seconds read at `key` (a request
  // argument first when `args`), refused naming `key` unless a frame count.
  int32_t frames_of(const config_base_t& config, const arg_map_t* args, const char* key, float fallback);
  bool voice_of(const std::vector<float>& frame);
  // Runs the pending frames in order; true when one ends the utterance.
  bool run_pending();
  // Takes one run frame; true when it ends the utterance.
  bool take(const std::vector<float>& frame, bool voice);
  std::shared_ptr<feat_msg_t> utterance_end_message(int flags);
  std::shared_ptr<feat_msg_t> speech_message(int flags);
};

SONARO_PROFILE_END
}  // namespace sonaro
